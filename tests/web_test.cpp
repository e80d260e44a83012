// The page (cmake --preset web) in each browser engine, Chromium's, Firefox's and WebKit's: the
// same program as the desktop's, so the same window, the same frame as the desktop's window
// shows, and a console as quiet as its terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser.h"
#include "engines.h"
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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace harness;
using namespace tools;

namespace {

const std::string page_folder = WEB_BUILD;

// "Chromium", as the cases' names end
std::string engine_case_name(const testing::TestParamInfo<Engine> &engine)
{
    return engine_name(engine.param);
}

// skips the case, saying what to do, where the page is not built or the engine is missing
#define SKIP_WITHOUT(engine)                                                                                           \
    do {                                                                                                               \
        if (!std::filesystem::exists(page_folder + "/index.html"))                                                     \
            GTEST_SKIP() << "no " << page_folder << "/index.html: scripts/setup web && scripts/build web builds it";   \
        if (const std::string missing = missing_for(engine); !missing.empty())                                         \
            GTEST_SKIP() << engine_name(engine) << " cannot run: " << missing;                                         \
    } while (false)

// The page, served from a folder on 127.0.0.1 to a browser of the engine's own.
class PageIn : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override { SKIP_WITHOUT(GetParam()); }

    void open(const PageOptions &options = {}, const std::string &folder = page_folder)
    {
        page = open_page(GetParam(), folder, options);
        RecordProperty("browser", page->browser_version());
    }

    // the middle of the window's grip, at its bottom-right corner
    std::pair<double, double> grip()
    {
        const Json at = page->evaluate(
            "(() => { const r = document.getElementById('grip').getBoundingClientRect(); return [r.x + r.width / 2, "
            "r.y + r.height / 2]; })()");
        return {at[0], at[1]};
    }

    // Drags the window's grip by this much.
    void drag_corner(int dx, int dy)
    {
        const auto [x, y] = grip();
        page->drag(x, y, x + dx, y + dy);
    }

    // the canvas's size: its drawing buffer's and as laid out on the page
    Json canvas_size()
    {
        return page->evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]");
    }

    std::unique_ptr<OpenPage> page;
};

// the page as it opens in a desktop's browser
class Page : public PageIn {
protected:
    void SetUp() override
    {
        PageIn::SetUp();
        if (!IsSkipped())
            open();
    }
};

TEST_P(Page, IsTitledAsTheWindowWithOneCanvasOfTheWindowsSize)
{
    // the program has made its window once it has drawn
    page->settled_picture("canvas");
    EXPECT_EQ(page->evaluate("document.title"), std::string("A basic glut example"));
    EXPECT_EQ(page->evaluate("title.textContent"), std::string("A basic glut example"));
    EXPECT_EQ(page->evaluate("document.querySelectorAll('canvas').length"), 1);
    EXPECT_EQ(canvas_size(), Json({640, 480, 640, 480}));
}

TEST_P(Page, ShowsTheTeapotAsTheDesktopsWindowDoes)
{
    const Image picture = page->settled_picture("canvas");
    EXPECT_TRUE(shows_the_teapot(picture));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.image()));
}

TEST_P(Page, DraggingTheCornerResizesTheFrameAsTheDesktopsWindowIsResized)
{
    page->settled_picture("canvas");
    drag_corner(800 - 640, 400 - 480);
    EXPECT_EQ(canvas_size(), Json({800, 400, 800, 400}));
    const Image picture = page->settled_picture("canvas");
    EXPECT_TRUE(shows_the_teapot(picture));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.resize(800, 400)));
}

TEST_P(Page, SaysNothingInItsConsoleAsItOpensDrawsAndIsResized)
{
    page->settled_picture("canvas");
    drag_corner(100, 50);
    page->settled_picture("canvas");
    EXPECT_EQ(page->console(), std::vector<std::string>{});
}

TEST_P(Page, DrawsTheSameFrameAgainAtTheSameSizeOnceItsLostContextIsGivenBack)
{
    page->settled_picture("canvas");
    drag_corner(800 - 640, 400 - 480);
    page->settled_picture("canvas");
    page->evaluate("canvas.addEventListener('webglcontextlost', (event) => { window.kept = event.defaultPrevented; }), "
                   "window.contextLoss = canvas.getContext('webgl').getExtension('WEBGL_lose_context'), "
                   "contextLoss.loseContext()");
    // while the browser keeps it, the page says so
    page->wait_for(
        "viewer.state === 'context lost' && !message.hidden && /WebGL context away/.test(message.textContent)");
    ASSERT_EQ(page->evaluate("kept"), true) << "the page let its lost context go: the browser will never give it back";
    page->evaluate("contextLoss.restoreContext()");
    page->wait_for("message.hidden && viewer.state === 'running'");
    EXPECT_EQ(canvas_size(), Json({800, 400, 800, 400}));
    const Image picture = page->settled_picture("canvas");
    EXPECT_TRUE(shows_the_teapot(picture));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.resize(800, 400)));
    EXPECT_EQ(page->console(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Engines, Page, testing::ValuesIn(engines()), engine_case_name);

// A drag of the grip while the program is still being compiled (held back here until the drag
// is done) is kept, and the program starts at that size.
TEST_P(PageIn, KeepsADragOfTheGripBeforeTheProgramRunsAndStartsAtItsSize)
{
    open({.before_scripts = R"(
        const compile = WebAssembly.compile;
        window.compiled = new Promise((resolve) => { window.compileProgram = resolve; });
        WebAssembly.compile = (bytes) => window.compiled.then(() => compile(bytes));
    )"});
    ASSERT_EQ(page->evaluate("viewer.state"), "starting");
    drag_corner(800 - 640, 400 - 480);
    EXPECT_EQ(page->evaluate("viewer.state"), "starting") << "the program ran before it was compiled";
    page->evaluate("compileProgram()");
    page->wait_for("viewer.state === 'running'");
    EXPECT_EQ(canvas_size(), Json({800, 400, 800, 400}));
    const Image picture = page->settled_picture("canvas");
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.resize(800, 400)));
    EXPECT_EQ(page->console(), std::vector<std::string>{});
}

// On a screen of density 2, as a laptop's at 200%: a window of 640 by 480 CSS pixels whose
// drawing buffer, and the program's reshape, have 1280 by 960 device pixels, and the desktop's
// frame at that size.
TEST_P(PageIn, OnAScreenOfDensityTwoDrawsTheDesktopsFrameInEveryDevicePixel)
{
    open({.density = 2});
    const Image picture = page->settled_picture("canvas");
    EXPECT_EQ(canvas_size(), Json({1280, 960, 640, 480}));
    EXPECT_TRUE(shows_the_teapot(picture));
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.resize(1280, 960)));
}

// On a phone's screen, narrower than the window: the window is fitted to the width the page
// has, in its proportions, drawn in the screen's device pixels, and a finger's drag of the grip
// resizes it. (WebKit's window is the narrowest that MiniBrowser makes, wider than a phone's
// screen but narrower than the window.)
TEST_P(PageIn, OnAPhoneFitsTheWindowToTheScreenAndResizesItByTouch)
{
    const Tab::Phone phone;
    open({.phone = phone});
    // fitted once the program runs: until then the canvas is 640 wide, beyond the screen
    page->wait_for("viewer.state === 'running'");
    page->settled_picture("canvas");
    const Json room = page->evaluate(
        "document.body.clientWidth - (document.getElementById('window').offsetWidth - canvas.offsetWidth)");
    const Json fitted = page->evaluate("[canvas.getBoundingClientRect().width, canvas.getBoundingClientRect().height]");
    const double width = fitted[0], height = fitted[1];
    // the window as fitted, in CSS pixels and in the buffer's, as a figure for the report
    RecordProperty("fitted_window", fitted.dump() + " CSS, " + page->evaluate("[canvas.width, canvas.height]").dump() +
                                        " device, in a view of " + page->evaluate("innerWidth").dump());
    ASSERT_LT(width, 640) << "the page was not narrower than the window";
    EXPECT_NEAR(width, room.get<double>(), 1 / phone.density) << "the window does not fill the page's width";
    EXPECT_NEAR(width / height, 640.0 / 480.0, 0.01) << "the window has lost its proportions";
    EXPECT_EQ(page->evaluate("[canvas.width, canvas.height]"),
              Json({std::lround(width * phone.density), std::lround(height * phone.density)}));
    EXPECT_EQ(page->evaluate("document.documentElement.scrollWidth <= innerWidth"), true)
        << "the page is wider than the phone's screen";

    const Json before = page->evaluate("[canvas.width, canvas.height]");
    const auto [x, y] = grip();
    page->touch_drag(x, y, x - 40, y + 60);
    const Image picture = page->settled_picture("canvas");
    const int new_width = page->evaluate("canvas.width"), new_height = page->evaluate("canvas.height");
    EXPECT_NEAR(new_width, before[0].get<double>() - 40 * phone.density, 2 * phone.density);
    EXPECT_NEAR(new_height, before[1].get<double>() + 60 * phone.density, 2 * phone.density);
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.resize(new_width, new_height)));
    EXPECT_EQ(page->console(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Engines, PageIn, testing::ValuesIn(engines()), engine_case_name);

// A change of the screen's density while the page is open, as a browser's zoom or a move to
// another screen makes one: only Chromium's DevTools can change it under a page.
TEST(PageInChromium, RedrawsInTheNewDensityWhenTheScreensDensityChanges)
{
    SKIP_WITHOUT(Engine::chromium);
    FileServer server(page_folder);
    Browser browser;
    Tab tab(browser, server.url("index.html"));
    tab.settled_picture("canvas");
    // told, as the page is, once the browser has the new density; later than the page, which
    // was told first
    tab.evaluate("matchMedia('(resolution: 1dppx)').addEventListener('change', () => { window.changed = true; })");
    tab.change_density(2);
    tab.wait_for("window.changed");
    EXPECT_EQ(tab.evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]"),
              Json({1280, 960, 640, 480}));
    const Image picture = tab.settled_picture("canvas");
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.resize(1280, 960)));
    // what opening it costs, as a figure for the report
    RecordProperty("page_bytes_fetched", std::to_string(tab.fetched_bytes()));
}

// What the page does when it cannot run the program: it says so where the window's picture
// would be, and once in the console, and then does nothing more, however its grip is dragged.
struct Failure {
    const char *name;
    PageOptions options;
    const char *file; // the one of the page's files that is served wrong, if any
    enum { missing, cut_short } served;
    const char *said; // what the page's message says, in part
};

const Failure failures[] = {
    {"WithoutWebGL", {.webgl = false}, "", Failure::missing, "gave the page no WebGL context"},
    {"WithoutItsScript", {}, "index.js", Failure::missing, "could not load its program, index.js"},
    {"WithoutItsWebAssembly", {}, "index.wasm", Failure::missing, "index.wasm: the server answered 404"},
    {"WithItsWebAssemblyCutShort", {}, "index.wasm", Failure::cut_short, "index.wasm: "},
    {"OpenedFromItsFile", {.from_file = true}, "", Failure::missing, "This page needs a web server"},
};

void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

class PageThatCannotRun : public testing::TestWithParam<std::tuple<Engine, Failure>> {};

TEST_P(PageThatCannotRun, SaysWhyWhereTheWindowWouldBeAndOnceInTheConsole)
{
    const auto &[engine, failure] = GetParam();
    SKIP_WITHOUT(engine);
    TempDir folder;
    for (const char *file : {"index.html", "index.js", "index.wasm"})
        if (file != std::string(failure.file)) {
            std::filesystem::copy_file(page_folder + "/" + file, folder.path(file));
        } else if (failure.served == Failure::cut_short) {
            const std::string whole = read_file(page_folder + "/" + file);
            write_file(folder.path(file), whole.substr(0, whole.size() / 2));
        }
    PageOptions options = failure.options;
    options.console_errors_end_waits = false;
    const std::unique_ptr<OpenPage> page = open_page(engine, folder.path(""), options);
    RecordProperty("browser", page->browser_version());

    page->wait_for("!message.hidden");
    const std::string said = page->evaluate("message.textContent");
    EXPECT_THAT(said, testing::HasSubstr(failure.said));
    // a browser's own reason, in brackets, is not left with two stops
    EXPECT_THAT(said, testing::Not(testing::ContainsRegex("[.!?]\\)")));
    EXPECT_EQ(page->evaluate("[viewer.state, canvas.hidden]"), Json({"failed", true}));
    EXPECT_THAT(page->evaluate("title.textContent").get<std::string>(), testing::Not(testing::IsEmpty()))
        << "the title bar is an empty strip";
    const Json at = page->evaluate("(() => { const r = grip.getBoundingClientRect(); return [r.x + r.width / 2, "
                                   "r.y + r.height / 2]; })()");
    page->drag(at[0], at[1], at[0].get<double>() + 50, at[1].get<double>() + 50);
    // the page's own words, once, and nothing thrown, before the drag or after it (a throw
    // would have failed the waits)
    const std::vector<std::string> console = page->console();
    EXPECT_EQ(std::count(console.begin(), console.end(), "error: " + said), 1) << testing::PrintToString(console);
    EXPECT_THAT(console, testing::Not(testing::Contains(testing::StartsWith("exception:"))));
}

INSTANTIATE_TEST_SUITE_P(Failures, PageThatCannotRun,
                         testing::Combine(testing::ValuesIn(engines()), testing::ValuesIn(failures)),
                         [](const testing::TestParamInfo<std::tuple<Engine, Failure>> &failure) {
                             return engine_name(std::get<0>(failure.param)) + std::get<1>(failure.param).name;
                         });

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

class Lighthouse : public testing::TestWithParam<Audit> {};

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
    SKIP_WITHOUT(Engine::chromium);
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

// The harness's own case, in each engine: a page that fails fails the test's wait at once,
// with what it said.
class BrowserOf : public testing::TestWithParam<Engine> {};

TEST_P(BrowserOf, APageThatThrowsFailsTheWaitAtOnceWithWhatItSaid)
{
    if (const std::string missing = missing_for(GetParam()); !missing.empty())
        GTEST_SKIP() << engine_name(GetParam()) << " cannot run: " << missing;
    TempDir folder;
    write_file(folder.path("index.html"),
               "<!doctype html><html><head><title>broken</title></head><body><canvas></canvas>"
               "<script>setTimeout(() => { throw new Error('no program'); });</script></body></html>");
    const auto began = std::chrono::steady_clock::now();
    try {
        // Chromium's tab fails as it waits for the page to load, the others' as the test waits
        const std::unique_ptr<OpenPage> page = open_page(GetParam(), folder.path(""));
        page->wait_for("false");
        ADD_FAILURE() << "a page that threw was waited on to the end";
    } catch (const std::exception &e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("no program"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, patient(std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(Engines, BrowserOf, testing::ValuesIn(engines()), engine_case_name);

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
