// The page (cmake --preset web) in each browser engine, Chromium's, Firefox's and WebKit's: the
// same program as the desktop's, so the same window, the same frame as the desktop's window
// shows, and a console as quiet as its terminal. What it says when it cannot run is in
// page_failure_test.cpp, Lighthouse's audit in lighthouse_test.cpp, and the harness's own
// browser cases in browser_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines.h"
#include "judge.h"
#include "page_cases.h"
#include "shown_viewer.h"
#include "subprocess.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace harness;
using namespace tools;

namespace {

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

    // Drags the window's grip by this much and, once the program runs, waits until the canvas's
    // drawing buffer has followed its box. Until then the browser shows the last frame stretched
    // to the new box, which a busy machine can keep on the screen for longer than a picture
    // takes to settle.
    void drag_corner(int dx, int dy)
    {
        const auto [x, y] = grip();
        page->drag(x, y, x + dx, y + dy);
        page->wait_for("viewer.state !== 'running' || "
                       "(Math.abs(canvas.width - canvas.clientWidth * devicePixelRatio) <= 1 && "
                       "Math.abs(canvas.height - canvas.clientHeight * devicePixelRatio) <= 1)");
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

TEST_P(Page, DrawsTheSameFrameAgainAtTheSameSizeOnceItsLostContextIsGivenBackAndResizesOn)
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
    // and the program started afresh is resized as the first was, alone
    drag_corner(700 - 800, 500 - 400);
    EXPECT_EQ(canvas_size(), Json({700, 500, 700, 500}));
    EXPECT_TRUE(same_lines(page->settled_picture("canvas"), desktop.resize(700, 500)));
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
    const Phone phone;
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

// The page as its zip gives it, unpacked, and opened from its file as a double-click opens it:
// it draws the desktop's frame, from the script that holds its WebAssembly, since no browser lets
// a page from a file fetch one, and says nothing in its console.
TEST_P(PageIn, OpenedFromItsZipsFileDrawsTheDesktopsFrameWithNothingInItsConsole)
{
    std::vector<std::filesystem::path> zips;
    for (const auto &entry : std::filesystem::directory_iterator(page_folder))
        if (ends_with(entry.path().string(), "-web.zip"))
            zips.push_back(entry.path());
    if (zips.empty())
        GTEST_SKIP() << "no zip of the page in " << page_folder << ": cpack --preset web makes it";
    ASSERT_EQ(zips.size(), 1u) << "more than one zip of the page: " << testing::PrintToString(zips);
    const TempDir unpacked;
    command_output({"cmake", "-E", "chdir", unpacked.path(""), "cmake", "-E", "tar", "xf", zips[0].string()}, patience);
    const std::string folder = unpacked.path(zips[0].stem().string());
    ASSERT_TRUE(std::filesystem::exists(folder + "/index.html"))
        << "the zip holds no " << zips[0].stem() << "/index.html";

    open({.from_file = true}, folder);
    const Image picture = page->settled_picture("canvas");
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.image()));
    drag_corner(800 - 640, 400 - 480);
    EXPECT_TRUE(same_lines(page->settled_picture("canvas"), desktop.resize(800, 400)));
    EXPECT_EQ(page->console(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Conditions, PageIn, testing::ValuesIn(engines()), engine_case_name);

// A change of the screen's density while the page is open, as a browser's zoom or a move to
// another screen makes one: only Chromium's DevTools can change it under a page.
TEST(PageInChromium, RedrawsInTheNewDensityWhenTheScreensDensityChanges)
{
    SKIP_WITHOUT(Engine::chromium);
    const std::unique_ptr<OpenPage> page = open_page(Engine::chromium, page_folder);
    page->settled_picture("canvas");
    // told, as the page is, once the browser has the new density; later than the page, which
    // was told first
    page->evaluate("matchMedia('(resolution: 1dppx)').addEventListener('change', () => { window.changed = true; })");
    page->change_density(2);
    page->wait_for("window.changed");
    EXPECT_EQ(page->evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]"),
              Json({1280, 960, 640, 480}));
    const Image picture = page->settled_picture("canvas");
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(picture, desktop.resize(1280, 960)));
    // what opening it costs, as a figure for the report
    RecordProperty("page_bytes_fetched", std::to_string(page->fetched_bytes()));
}

} // namespace
