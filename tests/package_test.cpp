// The Debian package, as Debian's tools and a user see it: built from the tree by the fixture
// (tests/package/make-package, as `cmake --workflow --preset deb` builds it) and unpacked, its
// files, its dependencies, its man page, copyright file and desktop entry, lintian's verdict,
// and the packaged program itself on the shared server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "judge.h"
#include "files.h"
#include "patience.h"
#include "shown_viewer.h"
#include "subprocess.h"

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace harness;
using namespace tools;
using testing::HasSubstr;

namespace {

const std::string build = PACKAGE_BUILD;
const std::string root = build + "/root";
const std::string program = root + "/usr/bin/glut-teapot";

std::string package()
{
    for (const auto &entry : std::filesystem::directory_iterator(build))
        if (entry.path().extension() == ".deb")
            return entry.path();
    throw std::runtime_error("no package in " + build + ": its fixture, make-package, did not build one");
}

// a program that a case needs, found on PATH, or the case's skip, naming what installs it
#define REQUIRE_PROGRAM(name)                                                                                          \
    do {                                                                                                               \
        if (!find_on_path(name))                                                                                       \
            GTEST_SKIP() << "no " name " here: scripts/setup package installs it";                                     \
    } while (false)

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// the package's control field, as dpkg-deb reads it
std::string field(const std::string &name)
{
    std::string value = command_output({"dpkg-deb", "--field", package(), name}, patience);
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

// Each case skips, as its fixture does, where the package cannot be built here.
class DebianPackage : public testing::Test {
protected:
    void SetUp() override { REQUIRE_PROGRAM("dpkg-shlibdeps"); }
};

TEST_F(DebianPackage, HoldsTheProgramItsManPageDocumentationDesktopEntryAndIconAndNothingElse)
{
    std::set<std::string> files;
    for (const auto &line : lines(command_output({"dpkg-deb", "--contents", package()}, patience)))
        if (!line.empty() && line.front() != 'd') // "-rwxr-xr-x root/root 14696 2026-12-25 00:43 ./usr/bin/glut-teapot"
            files.insert(line.substr(line.find("./") + 1));
    EXPECT_EQ(files, (std::set<std::string>{
                         "/usr/bin/glut-teapot",
                         "/usr/share/man/man1/glut-teapot.1.gz",
                         "/usr/share/doc/glut-teapot/copyright",
                         "/usr/share/doc/glut-teapot/changelog.gz",
                         "/usr/share/applications/glut-teapot.desktop",
                         "/usr/share/icons/hicolor/128x128/apps/glut-teapot.png",
                     }));
    EXPECT_EQ(field("Package"), "glut-teapot");
    EXPECT_EQ(field("Version"), VIEWER_VERSION);
}

// Every library the program needs is the package's dependency: each found as the loader finds
// it, and its package asked of dpkg, which is how a machine without them would be told.
TEST_F(DebianPackage, DependsOnThePackageOfEachLibraryTheProgramNeeds)
{
    const std::string depends = field("Depends");
    const std::string direct = command_output({"readelf", "--dynamic", program}, patience);
    int needed = 0;
    for (const auto &line : lines(command_output({"ldd", program}, patience))) {
        // "\tlibglut.so.3.12 => /lib/x86_64-linux-gnu/libglut.so.3.12 (0x...)"
        const auto arrow = line.find("=> /");
        if (arrow == std::string::npos)
            continue;
        const std::string path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
        const std::string soname = line.substr(1, line.find(' ') - 1);
        if (direct.find("[" + soname + "]") == std::string::npos)
            continue; // a library of a library's, which that library's package depends on
        ++needed;
        // "libglut3.12:amd64: /usr/lib/x86_64-linux-gnu/libglut.so.3.12": with /usr or without,
        // as a package holds it, for /lib is /usr/lib
        const std::string owner =
            command_output({"dpkg", "--search", "*" + (path.rfind("/usr/", 0) == 0 ? path.substr(4) : path)}, patience);
        const std::string name = owner.substr(0, owner.find_first_of(":,"));
        EXPECT_THAT(depends, HasSubstr(name)) << soname << " is " << name << "'s";
    }
    EXPECT_GE(needed, 4) << "the program needs GLUT, GLU, OpenGL and the C library, and ldd found " << needed;
}

TEST_F(DebianPackage, ItsManPageRendersWithoutWarningsAndCoversTheOptionsStatusesAndEnvironment)
{
    REQUIRE_PROGRAM("man");
    // man's own warnings, and groff's, go to standard error, apart from the page
    const Streams said =
        command_streams({"man", "--warnings", "--local-file", root + "/usr/share/man/man1/glut-teapot.1.gz"},
                        {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}}, patience);
    EXPECT_EQ(said.err, "");
    // the page's words as it says them, whatever the width: a word hyphenated at a line's end
    // ("ex\u2010" and the next line's indent) made whole, and every run of spaces one space
    const std::string shown =
        std::regex_replace(std::regex_replace(said.out, std::regex("\u2010\n *"), ""), std::regex("\\s+"), " ");
    for (const char *words :
         {"glut-teapot - show a wire-frame teapot", "A basic glut example", "-display name", "-geometry", "-iconic",
          "-direct", "-indirect", "-gldebug", "-sync", "EXIT STATUS", "DISPLAY", "LP_NUM_THREADS",
          "MESA_SHADER_CACHE_DISABLE", "failed to open display", "SIGPIPE"})
        EXPECT_THAT(shown, HasSubstr(words));
}

TEST_F(DebianPackage, ItsCopyrightFileIsMachineReadableAndHoldsTheProjectsLicence)
{
    const std::string copyright = read_file(root + "/usr/share/doc/glut-teapot/copyright");
    EXPECT_THAT(copyright,
                testing::StartsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_THAT(copyright, HasSubstr("\nFiles: *\n"));
    EXPECT_THAT(copyright, HasSubstr("\nLicense: Expat\n"));
    // each line of the licence's text, as the format indents it
    const auto licence = lines(read_file(PROJECT_SOURCE "/LICENSE"));
    ASSERT_GT(licence.size(), 4U);
    for (std::size_t i = 4; i < licence.size(); ++i)
        EXPECT_THAT(copyright, HasSubstr("\n " + (licence[i].empty() ? std::string(".") : licence[i]) + "\n"));
}

TEST_F(DebianPackage, ItsDesktopEntryIsValidAndNamesTheProgramAndAnIconOfItsSize)
{
    REQUIRE_PROGRAM("desktop-file-validate");
    const std::string entry = root + "/usr/share/applications/glut-teapot.desktop";
    EXPECT_EQ(command_output({"desktop-file-validate", entry}, patience), "");
    const std::string text = read_file(entry);
    EXPECT_THAT(text, HasSubstr("\nExec=glut-teapot\n"));
    EXPECT_THAT(text, HasSubstr("\nIcon=glut-teapot\n"));
    const Image icon = Image::from_png(read_file(root + "/usr/share/icons/hicolor/128x128/apps/glut-teapot.png"));
    EXPECT_EQ(icon.width, 128);
    EXPECT_EQ(icon.height, 128);
    EXPECT_TRUE(something_lit(icon)) << "the icon";
}

TEST_F(DebianPackage, LintianFindsNoErrorOrWarning)
{
    REQUIRE_PROGRAM("lintian");
    // lintian leaves files of its own (mldbm-elf-XXXXXXXX) in its temporary directory: here, one
    // of the case's, removed after it
    const TempDir scratch;
    const Streams said =
        command_streams({"lintian", "--fail-on", "none", package()}, {{"TMPDIR", scratch.path("")}}, patience);
    // its note that it runs as root, on standard error, is no verdict on the package
    std::string verdict;
    for (const auto &line : lines(said.out))
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0)
            verdict += line + "\n";
    EXPECT_EQ(verdict, "");
}

TEST_F(DebianPackage, ItsProgramShowsTheTeapotInItsWindow)
{
    ShownViewer viewer(Launch{.program = program});
    EXPECT_EQ(title(viewer.client, viewer.window), "A basic glut example");
    const auto g = geometry(viewer.client, viewer.window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_TRUE(shows_the_teapot(viewer.image()));
}

} // namespace
