// The page (cmake --preset web) in headless Chromium: the same program as the desktop's, so the
// same window, the same frame as the desktop's window shows, and a console as quiet as its
// terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser.h"
#include "subprocess.h"
#include "judge.h"
#include "shown_viewer.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace harness;
using namespace tools;

namespace {

const std::string page_folder = WEB_BUILD;

// The page, served from a folder on 127.0.0.1 to a headless Chromium of its own.
class PageOpened : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(page_folder + "/index.html"))
            GTEST_SKIP() << "no " << page_folder << "/index.html: scripts/setup web && scripts/build web builds it";
        for (const char *program : {"chromium", "python3"})
            if (!find_on_path(program))
                GTEST_SKIP() << "no " << program << " here: scripts/setup web installs it";
    }

    void open(const Browser::Options &browser_options = {}, const Tab::Options &tab_options = {},
              const std::string &folder = page_folder)
    {
        server.emplace(folder);
        browser.emplace(browser_options);
        tab.emplace(*browser, server->url("index.html"), tab_options);
    }

    // the middle of the window's grip, at its bottom-right corner
    std::pair<double, double> grip()
    {
        const Json at = tab->evaluate(
            "(() => { const r = document.getElementById('grip').getBoundingClientRect(); return [r.x + r.width / 2, "
            "r.y + r.height / 2]; })()");
        return {at[0], at[1]};
    }

    // Drags the window's grip by this much.
    void drag_corner(int dx, int dy)
    {
        const auto [x, y] = grip();
        tab->drag(x, y, x + dx, y + dy);
    }

    // the canvas's size: its drawing buffer's and as laid out on the page
    Json canvas_size()
    {
        return tab->evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]");
    }

    std::optional<FileServer> server;
    std::optional<Browser> browser;
    std::optional<Tab> tab;
};

// the page as it opens in a desktop's browser
class Page : public PageOpened {
protected:
    void SetUp() override
    {
        PageOpened::SetUp();
        if (!IsSkipped())
            open();
    }
};

TEST_F(Page, IsTitledAsTheWindowWithOneCanvasOfTheWindowsSize)
{
    // the program has made its window once it has drawn
    tab->settled_picture("canvas");
    EXPECT_EQ(tab->evaluate("document.title"), std::string("A basic glut example"));
    EXPECT_EQ(tab->evaluate("document.querySelectorAll('canvas').length"), 1);
    EXPECT_EQ(canvas_size(), Json({640, 480, 640, 480}));
}

TEST_F(Page, ShowsTheTeapotAsTheDesktopsWindowDoes)
{
    const Image page = tab->settled_picture("canvas");
    EXPECT_TRUE(shows_the_teapot(page));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page, desktop.image()));
}

TEST_F(Page, DraggingTheCornerResizesTheFrameAsTheDesktopsWindowIsResized)
{
    tab->settled_picture("canvas");
    drag_corner(800 - 640, 400 - 480);
    EXPECT_EQ(canvas_size(), Json({800, 400, 800, 400}));
    const Image page = tab->settled_picture("canvas");
    EXPECT_TRUE(shows_the_teapot(page));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page, desktop.resize(800, 400)));
}

TEST_F(Page, SaysNothingInItsConsoleAsItOpensDrawsAndIsResized)
{
    tab->settled_picture("canvas");
    drag_corner(100, 50);
    tab->settled_picture("canvas");
    EXPECT_EQ(tab->console(), std::vector<std::string>{});
    // what opening it costs, as a figure for the report
    RecordProperty("page_bytes_fetched", std::to_string(tab->fetched_bytes()));
}

TEST_F(Page, DrawsTheSameFrameAgainAtTheSameSizeOnceItsLostContextIsGivenBack)
{
    tab->settled_picture("canvas");
    drag_corner(800 - 640, 400 - 480);
    tab->settled_picture("canvas");
    tab->evaluate("canvas.addEventListener('webglcontextlost', (event) => { window.kept = event.defaultPrevented; }), "
                  "window.contextLoss = canvas.getContext('webgl').getExtension('WEBGL_lose_context'), "
                  "contextLoss.loseContext()");
    // while the browser keeps it, the page says so
    tab->wait_for("!message.hidden && /WebGL context away/.test(message.textContent)");
    ASSERT_EQ(tab->evaluate("kept"), true) << "the page let its lost context go: the browser will never give it back";
    tab->evaluate("contextLoss.restoreContext()");
    tab->wait_for("message.hidden && program !== null");
    EXPECT_EQ(canvas_size(), Json({800, 400, 800, 400}));
    const Image page = tab->settled_picture("canvas");
    EXPECT_TRUE(shows_the_teapot(page));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page, desktop.resize(800, 400)));
    EXPECT_EQ(tab->console(), std::vector<std::string>{});
}

// A drag of the grip while the program is still being compiled (held back here until the drag
// is done) is kept, and the program starts at that size.
TEST_F(PageOpened, KeepsADragOfTheGripBeforeTheProgramRunsAndStartsAtItsSize)
{
    open({}, {.before_scripts = R"(
        const compile = WebAssembly.compile;
        window.compiled = new Promise((resolve) => { window.compileProgram = resolve; });
        WebAssembly.compile = (bytes) => window.compiled.then(() => compile(bytes));
    )"});
    ASSERT_EQ(tab->evaluate("program"), Json());
    drag_corner(800 - 640, 400 - 480);
    EXPECT_EQ(tab->evaluate("program"), Json()) << "the program ran before it was compiled";
    tab->evaluate("compileProgram()");
    tab->wait_for("program !== null");
    EXPECT_EQ(canvas_size(), Json({800, 400, 800, 400}));
    const Image page = tab->settled_picture("canvas");
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page, desktop.resize(800, 400)));
    EXPECT_EQ(tab->console(), std::vector<std::string>{});
}

// On a screen of density 2, as a laptop's at 200%: a window of 640 by 480 CSS pixels whose
// drawing buffer, and the program's reshape, have 1280 by 960 device pixels, and the desktop's
// frame at that size.
TEST_F(PageOpened, OnAScreenOfDensityTwoDrawsTheDesktopsFrameInEveryDevicePixel)
{
    open({.switches = {"--force-device-scale-factor=2"}});
    const Image page = tab->settled_picture("canvas");
    EXPECT_EQ(canvas_size(), Json({1280, 960, 640, 480}));
    EXPECT_TRUE(shows_the_teapot(page));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page, desktop.resize(1280, 960)));
}

TEST_F(Page, RedrawsInTheNewDensityWhenTheScreensDensityChanges)
{
    tab->settled_picture("canvas");
    // told, as the page is, once the browser has the new density; later than the page, which
    // was told first
    tab->evaluate("matchMedia('(resolution: 1dppx)').addEventListener('change', () => { window.changed = true; })");
    tab->change_density(2);
    tab->wait_for("window.changed");
    EXPECT_EQ(canvas_size(), Json({1280, 960, 640, 480}));
    const Image page = tab->settled_picture("canvas");
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page, desktop.resize(1280, 960)));
}

// On a phone's screen, narrower than the window: the window is fitted to the width the page
// has, in its proportions, drawn in the screen's device pixels, and a finger's drag of the grip
// resizes it.
TEST_F(PageOpened, OnAPhoneFitsTheWindowToTheScreenAndResizesItByTouch)
{
    const Tab::Phone phone;
    open({}, {.phone = phone});
    tab->settled_picture("canvas");
    const Json room = tab->evaluate(
        "document.body.clientWidth - (document.getElementById('window').offsetWidth - canvas.offsetWidth)");
    const Json fitted = tab->evaluate("[canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height]");
    const double width = fitted[0], height = fitted[1];
    EXPECT_NEAR(width, room.get<double>(), 1 / phone.density) << "the window does not fill the page's width";
    EXPECT_NEAR(width / height, 640.0 / 480.0, 0.01) << "the window has lost its proportions";
    EXPECT_EQ(tab->evaluate("[canvas.width, canvas.height]"),
              Json({std::lround(width * phone.density), std::lround(height * phone.density)}));
    EXPECT_EQ(tab->evaluate("document.documentElement.scrollWidth <= innerWidth"), true)
        << "the page is wider than the phone's screen";

    const Json before = tab->evaluate("[canvas.width, canvas.height]");
    const auto [x, y] = grip();
    tab->touch_drag(x, y, x - 40, y + 60);
    const Image page = tab->settled_picture("canvas");
    const int new_width = tab->evaluate("canvas.width"), new_height = tab->evaluate("canvas.height");
    EXPECT_NEAR(new_width, before[0].get<double>() - 40 * phone.density, 2 * phone.density);
    EXPECT_NEAR(new_height, before[1].get<double>() + 60 * phone.density, 2 * phone.density);
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page, desktop.resize(new_width, new_height)));
    EXPECT_EQ(tab->console(), std::vector<std::string>{});
}

// What the page does when it cannot run the program: it says so where the window's picture
// would be, and once in the console, and then does nothing more, however its grip is dragged.
struct Failure {
    const char *name;
    std::vector<std::string> switches; // the browser's
    const char *file;                  // the one of the page's files that is served wrong, if any
    enum { missing, cut_short } served;
    const char *said; // what the page's message says, in part
};
void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

class PageThatCannotRun : public PageOpened, public testing::WithParamInterface<Failure> {};

TEST_P(PageThatCannotRun, SaysWhyWhereTheWindowWouldBeAndOnceInTheConsole)
{
    const Failure &failure = GetParam();
    TempDir folder;
    for (const char *file : {"index.html", "index.js", "index.wasm"})
        if (file != std::string(failure.file)) {
            std::filesystem::copy_file(page_folder + "/" + file, folder.path(file));
        } else if (failure.served == Failure::cut_short) {
            const std::string whole = read_file(page_folder + "/" + file);
            write_file(folder.path(file), whole.substr(0, whole.size() / 2));
        }
    open({.switches = failure.switches, .console_errors_end_waits = false}, {}, folder.path(""));

    tab->wait_for("!message.hidden");
    const std::string said = tab->evaluate("message.textContent");
    EXPECT_THAT(said, testing::HasSubstr(failure.said));
    EXPECT_EQ(tab->evaluate("canvas.hidden"), true);
    const auto [x, y] = grip();
    tab->drag(x, y, x + 50, y + 50);
    // the page's own words, once, and nothing thrown, before the drag or after it (a throw
    // would have failed the waits)
    const std::vector<std::string> console = tab->console();
    EXPECT_EQ(std::count(console.begin(), console.end(), "error: " + said), 1) << testing::PrintToString(console);
    EXPECT_THAT(console, testing::Not(testing::Contains(testing::StartsWith("exception:"))));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PageThatCannotRun,
    testing::Values(
        Failure{"WithoutWebGL", {"--disable-webgl"}, "", Failure::missing, "gave the page no WebGL context"},
        Failure{"WithoutItsScript", {}, "index.js", Failure::missing, "could not load its program, index.js"},
        Failure{"WithoutItsWebAssembly", {}, "index.wasm", Failure::missing, "index.wasm: the server answered 404"},
        Failure{"WithItsWebAssemblyCutShort", {}, "index.wasm", Failure::cut_short, "index.wasm: "}),
    [](const testing::TestParamInfo<Failure> &failure) { return std::string(failure.param.name); });

// Lighthouse, the web's auditor, as scripts/setup audit installs it, run with this machine's
// Node against the page: as a desktop's browser sees it, and as a phone's (its default). Its
// scores of accessibility, best practices and SEO are held at full marks. Its performance score
// depends on how busy the machine is, so it is a figure of the report here, and a goal of the
// benchmarks; that there is a score at all says the page paints something that counts.
struct Audit {
    const char *name;
    std::vector<std::string> options; // Lighthouse's
};
void PrintTo(const Audit &audit, std::ostream *out)
{
    *out << audit.name;
}

class Lighthouse : public PageOpened, public testing::WithParamInterface<Audit> {};

// Whether this process may make a user namespace. Lighthouse starts Chromium without its setuid
// sandbox, leaving it the sandbox of user namespaces; where the system gives none (in a chroot,
// for one), Chromium runs only without a sandbox, as Lighthouse advises for such machines. The
// page it opens is the project's own, from 127.0.0.1.
bool user_namespaces()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_P(Lighthouse, GivesThePageFullMarksInAccessibilityBestPracticesAndSEO)
{
    const std::string lighthouse = LIGHTHOUSE;
    if (!std::filesystem::exists(lighthouse))
        GTEST_SKIP() << "no " << lighthouse << ": scripts/setup audit installs Lighthouse";
    if (!find_on_path("node"))
        GTEST_SKIP() << "no node here: scripts/setup audit installs it";
    FileServer files(page_folder);
    TempDir temporary;
    std::string browser_switches = "--headless";
    for (const std::string &webgl : software_webgl())
        browser_switches += " " + webgl;
    if (geteuid() == 0 || !user_namespaces())
        browser_switches += " --no-sandbox";
    std::vector<std::string> command = {"node",
                                        lighthouse,
                                        files.url("index.html"),
                                        "--output=json",
                                        "--output-path=stdout",
                                        "--quiet",
                                        "--chrome-flags=" + browser_switches};
    command.insert(command.end(), GetParam().options.begin(), GetParam().options.end());
    const Streams run = command_streams(command,
                                        {{"CHROME_PATH", find_on_path("chromium").value_or("chromium")},
                                         {"TMPDIR", temporary.path("")},
                                         {"LD_PRELOAD", std::nullopt}},
                                        patient(std::chrono::seconds(240)));
    const Json report = Json::parse(run.out);
    ASSERT_FALSE(report.contains("runtimeError")) << report["runtimeError"].dump();
    for (const char *category : {"accessibility", "best-practices", "seo"}) {
        std::string short_of;
        for (const Json &reference : report["categories"][category]["auditRefs"])
            if (const Json &audit = report["audits"][reference["id"].get<std::string>()];
                reference["weight"] > 0 && audit["score"].is_number() && audit["score"] < 1)
                short_of += "\n  " + audit["id"].get<std::string>() + " (" + audit["score"].dump() +
                            "): " + audit["title"].get<std::string>();
        EXPECT_EQ(report["categories"][category]["score"], 1) << category << " is short of full marks in:" << short_of;
    }
    const Json &performance = report["categories"]["performance"]["score"];
    EXPECT_TRUE(performance.is_number()) << "no performance score: "
                                         << report["audits"]["largest-contentful-paint"].value("errorMessage", "");
    RecordProperty("lighthouse_performance", performance.dump());
    RecordProperty("total_blocking_time_ms", report["audits"]["total-blocking-time"]["numericValue"].dump());
}

INSTANTIATE_TEST_SUITE_P(Audits, Lighthouse,
                         testing::Values(Audit{"OnADesktop", {"--preset=desktop"}}, Audit{"OnAPhone", {}}),
                         [](const testing::TestParamInfo<Audit> &audit) { return std::string(audit.param.name); });

// The harness's own case: a page that fails fails the test's wait at once, with what it said.
TEST(Browser, APageThatThrowsFailsTheWaitAtOnceWithWhatItSaid)
{
    if (!find_on_path("chromium") || !find_on_path("python3"))
        GTEST_SKIP() << "no chromium or python3 here: scripts/setup web installs them";
    TempDir folder;
    write_file(folder.path("index.html"),
               "<!doctype html><title>broken</title><canvas></canvas><script>throw new Error('no program');</script>");
    FileServer server(folder.path(""));
    Browser browser;
    const auto began = std::chrono::steady_clock::now();
    try {
        Tab tab(browser, server.url("index.html"));
        tab.settled_picture("canvas");
        ADD_FAILURE() << "a blank page opened and its picture settled";
    } catch (const std::exception &e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("Error: no program"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, patient(std::chrono::seconds(10)));
}

// what Chromium has made in the temporary directory: the folders it names after itself
std::set<std::string> chromiums_folders()
{
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (const std::string name = entry.path().filename(); name.rfind("org.chromium.", 0) == 0)
            found.insert(name);
    return found;
}

// The harness's own case: a browser, killed as every test's browser is at its end, leaves
// nothing in the temporary directory, which is the user's, or CI's to check.
TEST(Browser, LeavesNothingInTheTemporaryDirectoryOnceKilled)
{
    if (!find_on_path("chromium"))
        GTEST_SKIP() << "no chromium here: scripts/setup web installs it";
    const std::set<std::string> before = chromiums_folders();
    {
        Browser browser;
        // answered once the browser has started, and has made what it makes at its start
        browser.call("Browser.getVersion");
    }
    const std::set<std::string> after = chromiums_folders();
    std::vector<std::string> left;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
    EXPECT_EQ(left, std::vector<std::string>{})
        << "what the browser left in " << std::filesystem::temp_directory_path().string();
}

} // namespace
