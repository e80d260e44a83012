// The page (cmake --preset web) in headless Chromium: the same program as the desktop's, so the
// same window, the same frame as the desktop's window shows, and a console as quiet as its
// terminal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser.h"
#include "expect_teapot.h"
#include "shown_viewer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace harness;

namespace {

const std::string page_folder = WEB_BUILD;

// Where a lit pixel of `a` has no lit pixel of `b` at most one pixel from it, as text; "" where
// every one has. Two rasterisers may put a line's pixel one apart.
std::string unmatched_lit_pixel(const Image &a, const Image &b, const std::string &a_name, const std::string &b_name)
{
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.at(x, y) == black)
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < b.width && ny < b.height && b.at(nx, ny) != black;
                }
            if (!near) {
                char pixel[64];
                std::snprintf(pixel, sizeof pixel, "(%d, %d) with #%06x", x, y, a.at(x, y));
                return std::string(a_name)
                    .append(" lights ")
                    .append(pixel)
                    .append(", and ")
                    .append(b_name)
                    .append(" lights nothing within a pixel of it");
            }
        }
    return "";
}

// The page's frame and the desktop window's frame of the same size show the same lines.
void expect_desktops_frame(const Image &page, const Image &desktop)
{
    ASSERT_EQ(page.width, desktop.width);
    ASSERT_EQ(page.height, desktop.height);
    EXPECT_EQ(unmatched_lit_pixel(page, desktop, "the page", "the desktop's window"), "");
    EXPECT_EQ(unmatched_lit_pixel(desktop, page, "the desktop's window", "the page"), "");
}

class Page : public testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(page_folder + "/index.html"))
            GTEST_SKIP() << "no " << page_folder << "/index.html: scripts/setup web && scripts/build web builds it";
        for (const char *program : {"chromium", "python3"})
            if (!find_on_path(program))
                GTEST_SKIP() << "no " << program << " here: scripts/setup web installs it";
        server.emplace(page_folder);
        browser.emplace();
        tab.emplace(*browser, server->url("index.html"));
    }

    // Drags the window's grip, at its bottom-right corner, by this much.
    void drag_corner(int dx, int dy)
    {
        const Json grip = tab->evaluate(
            "(() => { const r = document.getElementById('grip').getBoundingClientRect(); return [r.x + r.width / 2, "
            "r.y + r.height / 2]; })()");
        const double x = grip[0], y = grip[1];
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
    expect_teapot(page);
    ShownViewer desktop;
    expect_desktops_frame(page, desktop.image());
}

TEST_F(Page, DraggingTheCornerResizesTheFrameAsTheDesktopsWindowIsResized)
{
    tab->settled_picture("canvas");
    drag_corner(800 - 640, 400 - 480);
    EXPECT_EQ(canvas_size(), Json({800, 400, 800, 400}));
    const Image page = tab->settled_picture("canvas");
    expect_teapot(page);
    ShownViewer desktop;
    expect_desktops_frame(page, desktop.resize(800, 400));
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
