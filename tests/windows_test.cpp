// The 32-bit Windows build (cmake --preset windows-x86): the file itself, and the program run
// under Wine on the tests' own desktop, held against the native program beside it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop.h"
#include "icon_file.h"
#include "judge.h"
#include "shown_viewer.h"
#include "trace_format.h"
#include "wine.h"
#include "window_tree.h"

#include <nlohmann/json.hpp>

#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

using namespace harness;
using namespace tools;

namespace {

const std::string viewer_exe = WINDOWS_BUILD "/viewer.exe";
const std::string probe_exe = WINDOWS_BUILD "/tests/windows/viewer_exit_probe.exe";

// A Windows program under Wine, in the prefix that the tests share, on the tests' desktop: Wine
// 10 takes a new size for a window only from a window manager.
Command shared_wine(const std::string &program, Environment environment = {})
{
    return harness::under_wine(program, WINE_PREFIX, shared_desktop().display(), std::move(environment));
}

const std::string title = "A basic glut example";

// The Windows build, which the cases look at; each skips where it is missing.
class WindowsBuild : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(viewer_exe))
            GTEST_SKIP() << "no " << viewer_exe << ": scripts/setup windows && scripts/build windows-x86 builds it";
    }
};

// Why a case that needs `program` skips, or "" where it is on PATH, looked up when the case runs:
// it may have been installed after the build was configured.
std::string not_installed(const std::string &program)
{
    return find_on_path(program) ? ""
                                 : "no " + program +
                                       " here: scripts/setup windows installs it, where the release "
                                       "packages it";
}

// The Windows build's programs run under Wine, on the tests' desktop, which the case's own X
// client looks at; each case skips where Wine is missing.
class WindowsBuildUnderWine : public WindowsBuild {
protected:
    void SetUp() override
    {
        WindowsBuild::SetUp();
        if (IsSkipped())
            return;
        if (const std::string why = not_installed("wine"); !why.empty())
            GTEST_SKIP() << why;
        x.emplace(shared_desktop().display());
    }

    // Wine's X window for the program's window, once it is shown: it holds the client area.
    Window window_of(Process &wine) const
    {
        Window found = 0;
        const bool shown = wine.wait_until("its window to be shown", [&] {
            found = find(*x, title);
            return found && viewable(*x, found);
        });
        if (!shown)
            throw std::runtime_error(wine.report("no window titled \"" + title + "\" was shown"));
        return found;
    }

    // Waits until Wine's window shows what the native program drew; nothing tells when Wine's
    // program has drawn.
    void expect_image(Process &wine, Window window, const Image &expected) const
    {
        const auto look = [&] { return capture_shown(*x, window); };
        const auto same = [&](const Image &seen, Evidence evidence) {
            return same_but_for_a_pixel_shift(seen, expected, evidence);
        };
        EXPECT_TRUE(comes_to(wine, "its image", look, same)) << "Wine's picture against the native program's";
    }

    std::optional<XClient> x;
};

// The probe's marks (exit_probe.cpp) of one kind: those of reshape() or all the others.
std::string probe_marks(const std::string &path, bool reshapes)
{
    std::istringstream all(read_file(path));
    std::string kept;
    for (std::string line; std::getline(all, line);)
        if (trace_format::reshape_size(line).has_value() == reshapes)
            kept += line + "\n";
    return kept;
}

// How the probe build ended, as Windows has it. Wine's server kills a process with SIGKILL
// when it has not left half a second after its last thread ended, as under load it may not
// have; where it did, the status that GLUT ended the program with is the probe's mark of it.
Ending as_windows_has_it(Process &probe, const std::string &marks)
{
    Ending ending = probe.wait_for_end();
    if (ending.exited || ending.signal != SIGKILL)
        return ending;
    std::istringstream all(read_file(marks));
    for (std::string line; std::getline(all, line);)
        if (const auto status = trace_format::exit_status(line)) {
            // kept in the case's report, for how often Wine's server does so
            testing::Test::RecordProperty("unix_side", "killed by SIGKILL after the program's exit(" +
                                                           std::to_string(*status) + ")");
            return Ending{.exited = true, .status = *status};
        }
    return ending;
}

TEST_F(WindowsBuild, IsAConsoleProgramFor32BitWindowsThatNeedsOnlyWindowsOwnDlls)
{
    if (const std::string why = not_installed("i686-w64-mingw32-objdump"); !why.empty())
        GTEST_SKIP() << why;
    const std::string headers = command_output({"i686-w64-mingw32-objdump", "-f", "-p", viewer_exe}, patience);
    EXPECT_THAT(headers, testing::HasSubstr("file format pei-i386"));
    EXPECT_THAT(headers, testing::HasSubstr("architecture: i386,")) << "Intel 80386";
    EXPECT_TRUE(std::regex_search(headers, std::regex("Magic\\s+010b\\s+\\(PE32\\)")));
    EXPECT_TRUE(std::regex_search(headers, std::regex("Subsystem\\s+00000003\\s+\\(Windows CUI\\)")))
        << "a console program";
    // address randomisation and no execution of data
    EXPECT_TRUE(
        std::regex_search(headers, std::regex("DllCharacteristics[^\\n]*\\n(\\s+[A-Z_]+\\n)*\\s+DYNAMIC_BASE")));
    EXPECT_TRUE(std::regex_search(headers, std::regex("DllCharacteristics[^\\n]*\\n(\\s+[A-Z_]+\\n)*\\s+NX_COMPAT")));

    const std::set<std::string> windows_own{"advapi32.dll", "gdi32.dll",    "glu32.dll",  "kernel32.dll",
                                            "msvcrt.dll",   "opengl32.dll", "user32.dll", "winmm.dll"};
    std::set<std::string> imported;
    static const std::regex dll("DLL Name: (\\S+)");
    for (std::sregex_iterator m(headers.begin(), headers.end(), dll), end; m != end; ++m) {
        std::string name = (*m)[1];
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        imported.insert(name);
    }
    for (const auto &name : imported)
        EXPECT_TRUE(windows_own.count(name)) << name << " is not one of Windows' own DLLs";
    EXPECT_TRUE(imported.count("opengl32.dll") && imported.count("glu32.dll"))
        << "the drawing comes from Windows' OpenGL";
}

TEST_F(WindowsBuild, LinksTheFormsOfGlutThatTakeTheExitRoutine)
{
    if (const std::string why = not_installed("i686-w64-mingw32-nm"); !why.empty())
        GTEST_SKIP() << why;
    const std::string symbols = command_output({"i686-w64-mingw32-nm", viewer_exe}, patience);
    EXPECT_THAT(symbols, testing::HasSubstr(" T ___glutInitWithExit\n"));
    EXPECT_THAT(symbols, testing::HasSubstr(" T ___glutCreateWindowWithExit\n"));
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes)
        out += {digits[byte >> 4], digits[byte & 0xf]};
    return out;
}

// the Windows program's icon, as the repository keeps it
std::vector<IconEntry> teapot_icon()
{
    return icon_entries(read_file(DIST "/glut-teapot.ico"));
}

// What Windows shows of the file (its icon in Explorer, its properties' details, the name Task
// Manager gives it) and how it starts it (its manifest), as pefile reads them back.
TEST_F(WindowsBuild, CarriesTheTeapotsIconItsVersionAndItsManifest)
{
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/pefile.py"))
        GTEST_SKIP() << "no pefile here: scripts/setup windows installs it (python3-pefile)";
    const auto resources = nlohmann::json::parse(command_streams({READ_RESOURCES, viewer_exe}, {}, patience).out);

    // the group icon that freeglut loads for its windows, holding each picture of the icon file
    const auto expected = teapot_icon();
    std::vector<int> sizes;
    sizes.reserve(expected.size());
    for (const auto &entry : expected)
        sizes.push_back(entry.width);
    EXPECT_THAT(sizes, testing::ElementsAre(16, 32, 48, 256)) << "dist/glut-teapot.ico's pictures";
    ASSERT_TRUE(resources["icons"].contains("GLUT_ICON")) << "the group icons are " << resources["icons"];
    const auto &icon = resources["icons"]["GLUT_ICON"];
    ASSERT_EQ(icon.size(), expected.size()) << icon;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(icon[i]["width"], expected[i].width);
        EXPECT_EQ(icon[i]["height"], expected[i].height);
        EXPECT_TRUE(icon[i]["data"] == hex(expected[i].data))
            << "GLUT_ICON's " << expected[i].width << "-pixel picture is not dist/glut-teapot.ico's";
    }

    const std::string version = VIEWER_VERSION;
    ASSERT_FALSE(resources["version"].is_null()) << "there is no version information";
    EXPECT_EQ(resources["version"]["file"], version + ".0");
    EXPECT_EQ(resources["version"]["product"], version + ".0");
    std::istringstream license(read_file(LICENSE_FILE));
    std::string copyright;
    while (std::getline(license, copyright) && copyright.rfind("Copyright ", 0) != 0) {
    }
    const std::map<std::string, std::string> strings = resources["version"]["strings"];
    EXPECT_THAT(strings, testing::ContainerEq(std::map<std::string, std::string>{
                             {"FileDescription", title},
                             {"FileVersion", version},
                             {"InternalName", "viewer"},
                             {"LegalCopyright", copyright},
                             {"OriginalFilename", "viewer.exe"},
                             {"ProductName", "A basic GLUT example"},
                             {"ProductVersion", version},
                         }));

    const auto &manifest = resources["manifest"];
    ASSERT_FALSE(manifest.is_null()) << "there is no application manifest";
    EXPECT_EQ(manifest["level"], "asInvoker");
    EXPECT_EQ(manifest["ui_access"], "false");
    const std::set<std::string> supported = manifest["supported_os"];
    EXPECT_THAT(supported, testing::ContainerEq(std::set<std::string>{
                               "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // Windows 7
                               "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // Windows 8
                               "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // Windows 8.1
                               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10 and 11
                           }));
    EXPECT_EQ(manifest["dpi_aware"], "false") << "Windows scales the window on a scaled screen";
}

// freeglut gives its window class the icon named GLUT_ICON, and Wine hands each size of it that
// the window uses to the window manager, which shows it in the title bar and the task bar
TEST_F(WindowsBuildUnderWine, ShowsTheTeapotsIconOnItsWindow)
{
    Process wine(shared_wine(viewer_exe));
    const Window window = window_of(wine);
    std::vector<Image> shown;
    const bool given = wine.wait_until("its window to have an icon", [&] {
        shown = icons(*x, window);
        return !shown.empty();
    });
    ASSERT_TRUE(given) << wine.report("its window has no _NET_WM_ICON");
    const auto expected = teapot_icon();
    for (const auto &picture : shown) {
        SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height));
        const auto same_size = std::find_if(expected.begin(), expected.end(), [&](const IconEntry &entry) {
            return entry.width == picture.width && entry.height == picture.height;
        });
        ASSERT_NE(same_size, expected.end()) << "the window's icon has a picture of a size the program's has not";
        const Image wanted = icon_picture(*same_size);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < wanted.pixels.size(); ++i)
            differ += wanted.pixels[i] != picture.pixels[i];
        EXPECT_EQ(differ, 0u) << differ << " of the window's icon's " << wanted.pixels.size()
                              << " pixels differ from those of dist/glut-teapot.ico's picture of its size: "
                                 "a window without the program's icon has Wine's own";
    }
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const Image &picture) { return picture.width == 32; }))
        << "the window's icon has no 32-pixel picture, the size of a title bar's";
}

// the probe build, whose status Windows' side tells
TEST_F(WindowsBuildUnderWine, OpensItsWindowAndEndsWithStatusZeroOnClose)
{
    TempDir files;
    const std::string marks = files.path("marks");
    Process viewer(shared_wine(probe_exe, {{"VIEWER_PROBE_MARKS", marks}}));
    const Window window = window_of(viewer);
    const auto g = geometry(*x, window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);

    close(*x, window);
    const Ending ending = as_windows_has_it(viewer, marks);
    EXPECT_TRUE(ending.exited && ending.status == 0) << "the program " << describe(ending);
    EXPECT_EQ(viewer.output(), "");
}

TEST_F(WindowsBuildUnderWine, DrawsWhatTheNativeProgramDraws)
{
    Process wine(shared_wine(viewer_exe));
    const Window window = window_of(wine);
    // the native program beside it, where the two never overlap
    ShownViewer native(Launch{.display = shared_desktop().display()}, 1000, 0);

    for (auto [width, height] : {std::pair{640, 480}, {800, 400}, {300, 700}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Image expected = width == 640 ? native.image() : native.resize(width, height);
        if (width != 640)
            resize(*x, window, width, height);
        expect_image(wine, window, expected);
    }
}

// freeglut for Windows, told that its window is minimised, marks it hidden and reshapes nothing,
// and draws it again when it is restored. The probe build, the same program with marks, shows
// what reshape() is handed.
TEST_F(WindowsBuildUnderWine, GoesOnThroughAOnePixelHeightMinimisingAndRestoring)
{
    TempDir files;
    const std::string marks = files.path("marks");
    Process wine(shared_wine(probe_exe, {{"VIEWER_PROBE_MARKS", marks}}));
    const Window window = window_of(wine);
    ShownViewer native(Launch{.display = shared_desktop().display()}, 1000, 0);
    const Image expected = native.image();
    expect_image(wine, window, expected);
    const auto reshaped_to = [&](int width, int height) {
        const std::string reshape = trace_format::enter_reshape(width, height);
        return wine.wait_until(reshape,
                               [&] { return probe_marks(marks, true).find(reshape + "\n") != std::string::npos; });
    };

    resize(*x, window, 640, 1);
    EXPECT_TRUE(reshaped_to(640, 1)) << probe_marks(marks, true);
    resize(*x, window, 640, 480);
    expect_image(wine, window, expected);

    // Wine shows that it has minimised the window, and restored it, in the window's hints.
    minimise(*x, window);
    EXPECT_TRUE(wine.wait_until("it to be minimised", [&] { return initial_state(*x, window) == IconicState; }));
    restore(*x, window);
    EXPECT_TRUE(wine.wait_until("it to be restored", [&] { return initial_state(*x, window) == NormalState; }));
    expect_image(wine, window, expected);

    close(*x, window);
    const Ending ending = as_windows_has_it(wine, marks);
    EXPECT_TRUE(ending.exited && ending.status == 0) << "the program " << describe(ending);
    using trace_format::enter_reshape;
    EXPECT_EQ(probe_marks(marks, true),
              enter_reshape(640, 480) + "\n" + enter_reshape(640, 1) + "\n" + enter_reshape(640, 480) + "\n")
        << "no reshape for minimising or restoring";
}

TEST_F(WindowsBuildUnderWine, HandsGlutExitAndRunsCleanupThroughItWhenGlutEndsTheProcess)
{
    TempDir files;
    const std::string marks = files.path("marks");
    Process probe(shared_wine(probe_exe, {{"VIEWER_PROBE_MARKS", marks}}));
    const Window window = window_of(probe);
    close(*x, window);
    const Ending ending = as_windows_has_it(probe, marks);
    EXPECT_TRUE(ending.exited && ending.status == 0) << "the program " << describe(ending);

    // The runtime registers at-exit routines of its own before main; the program's is the one
    // registered after its window exists. GLUT ends the process through the routine, with status
    // 0, and the program's at-exit routine runs once, first, as the last registered.
    const std::string seen = probe_marks(marks, false);
    std::vector<std::string> lines;
    std::istringstream all(seen);
    for (std::string line; std::getline(all, line);)
        lines.push_back(line);
    auto line = lines.begin();
    while (line != lines.end() && trace_format::registered_routine(*line))
        ++line;
    const auto next = [&] { return line == lines.end() ? std::string() : *line++; };
    EXPECT_EQ(next(), trace_format::init_with_exit("exit")) << seen;
    EXPECT_EQ(next(), trace_format::create_window_with_exit("exit")) << seen;
    const std::optional<int> program = trace_format::registered_routine(next());
    ASSERT_TRUE(program) << "no at-exit routine was registered after the window was made; the probe marked:\n" << seen;
    EXPECT_EQ(next(), trace_format::exit_with(0)) << seen;
    EXPECT_EQ(next(), trace_format::at_exit_routine_runs(*program)) << seen;
    // and every routine registered runs once
    std::map<int, int> registered, ran;
    for (const std::string &mark : lines)
        if (const auto n = trace_format::registered_routine(mark))
            registered[*n] = 1;
        else if (const auto r = trace_format::routine_run(mark))
            ++ran[*r];
    EXPECT_EQ(ran, registered) << "each routine registered should run once; the probe marked:\n" << seen;
}

} // namespace
