// Makes the pictures of the viewer's window that the docs show, each from the real programs on
// a desktop of its own: in openbox's decoration, in mutter's (GNOME's) through Xwayland, the
// Windows build under Wine on openbox, and the page in headless Chromium. A picture is written
// only once its client area holds the teapot, checked as the tests check frames; a picture that
// fails is named, and not written.
//
//   pictures [DIRECTORY, by default the project's docs] [--gtest_filter=Pictures.OnOpenbox ...]
//
// The desktop entry's and the Windows program's icons go to the project's dist folder, or to
// DIRECTORY where one is given.
//
// viewer.exe and the page come from the folders that the cache settings VIEWER_WINDOWS_BUILD and
// VIEWER_WEB_BUILD name; viewer.exe runs in the Wine prefix that WINEPREFIX names.

#include <gtest/gtest.h>

#include "desktop.h"
#include "engines.h"
#include "files.h"
#include "icon_file.h"
#include "judge.h"
#include "settle.h"
#include "shown_viewer.h"
#include "wine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

using namespace harness;
using namespace tools;

namespace {

std::string directory, icon_directory;

const std::string title = "A basic glut example";

// The window's client area once its picture has settled: nothing tells when Wine's program has
// drawn.
Image settled_client_area(Process &process, const XClient &x, Window window)
{
    const auto settled = settled_picture(process, "its picture to settle", [&]() -> std::optional<Image> {
        auto shown = capture_shown(x, window);
        if (!shown || !wholly_shown(x, window))
            return std::nullopt;
        return shown;
    });
    if (!settled)
        throw std::runtime_error(process.report("its window's picture did not settle within " + patience_text()));
    return *settled;
}

// Checks the client area as the frame tests do; only then writes the window in its decoration.
void keep(const Image &client_area, const XClient &x, Window window, const std::string &name)
{
    EXPECT_TRUE(shows_the_teapot(client_area));
    const Image decorated = capture_decorated(x, window);
    if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << name << " was not written: its client area does not show the teapot";
        return;
    }
    const std::string path = directory + "/" + name;
    decorated.write_png(path);
    std::printf("pictures: %s\n", path.c_str());
}

void expect_clean_close(Process &process, XClient &x, Window window)
{
    close(x, window);
    const Ending ending = process.wait_for_end();
    EXPECT_TRUE(ending.exited && ending.status == 0) << process.name() << " " << describe(ending) << " on close";
}

void picture_on(Desktop::Kind kind)
{
    if (const auto missing = missing_program(kind))
        GTEST_SKIP() << "no " << *missing << " here: scripts/setup compositors installs it";
    // clear of the screen's edges, so that the whole decoration shows
    ShownViewer viewer(Launch{.display = shared_desktop(kind).display()}, 20, 20);
    // the viewer has drawn its first frame, and a redraw no longer changes it
    keep(viewer.image(), viewer.client, viewer.window, std::string("on-") + name(kind) + ".png");
    expect_clean_close(viewer.process, viewer.client, viewer.window);
}

TEST(Pictures, OnOpenbox)
{
    picture_on(Desktop::Kind::openbox);
}

TEST(Pictures, OnMutter)
{
    picture_on(Desktop::Kind::mutter);
}

// The Windows program under Wine on openbox: Wine's own X window, found by its title, holds the
// client area, which Wine draws in its own time.
TEST(Pictures, UnderWine)
{
    const std::string program = WINDOWS_BUILD "/viewer.exe";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "no " << program << ": scripts/setup windows && scripts/build windows-x86 builds it";
    const Desktop &desktop = shared_desktop(Desktop::Kind::openbox);
    Process wine(under_wine(program, WINE_PREFIX, desktop.display()));
    XClient x(desktop.display());
    Window window = 0;
    if (!wine.wait_until("its window", [&] { return (window = find(x, title)) && viewable(x, window); }))
        throw std::runtime_error(wine.report("no window titled \"" + title + "\" was shown"));
    move(x, window, 20, 20);
    keep(settled_client_area(wine, x, window), x, window, "under-wine.png");
    expect_clean_close(wine, x, window);
}

// The page in headless Chromium: its window, the canvas with its grip, as the page shows it.
TEST(Pictures, InChromium)
{
    const std::string page = WEB_BUILD "/index.html";
    if (!std::filesystem::exists(page))
        GTEST_SKIP() << "no " << page << ": scripts/setup web && scripts/build web builds it";
    const std::unique_ptr<OpenPage> chromium = open_page(Engine::chromium, WEB_BUILD);
    EXPECT_TRUE(shows_the_teapot(chromium->settled_picture("canvas")));
    if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "in-chromium.png was not written: its canvas does not show the teapot";
        return;
    }
    const std::string path = directory + "/in-chromium.png";
    chromium->picture("#window").write_png(path);
    std::printf("pictures: %s\n", path.c_str());
}

// The viewer's own frame in a window of twice `size` on a side, cut to `size` by `size` around
// the teapot, checked as the frame tests check frames; nothing where it fails.
std::optional<Image> teapot_picture(int size)
{
    ShownViewer viewer;
    const Image frame = viewer.resize(2 * size, 2 * size);
    EXPECT_TRUE(shows_the_teapot(frame));
    const auto lit = frame.lit_box();
    if (!lit) {
        ADD_FAILURE() << "the frame is black";
        return std::nullopt;
    }
    const int left = (lit->left + lit->right + 1 - size) / 2, top = (lit->top + lit->bottom + 1 - size) / 2;
    EXPECT_TRUE(left >= 0 && top >= 0 && lit->right < left + size && lit->bottom < top + size)
        << "the teapot, in columns " << lit->left << " to " << lit->right << " and rows " << lit->top << " to "
        << lit->bottom << ", does not fit in " << size << " by " << size << " pixels";
    if (::testing::Test::HasFailure())
        return std::nullopt;
    Image picture{.width = size, .height = size, .pixels = {}};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            picture.pixels.push_back(frame.at(left + x, top + y));
    return picture;
}

// A square picture made smaller: each new pixel the mean of the old ones it covers, each
// weighted by how much of it it covers.
Image scaled_down(const Image &picture, int size)
{
    const double step = static_cast<double>(picture.width) / size;
    Image scaled{.width = size, .height = size, .pixels = {}};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double sums[3] = {0, 0, 0};
            for (int v = static_cast<int>(y * step); v < (y + 1) * step; ++v)
                for (int u = static_cast<int>(x * step); u < (x + 1) * step; ++u) {
                    const double across = std::min<double>(u + 1, (x + 1) * step) - std::max<double>(u, x * step);
                    const double down = std::min<double>(v + 1, (y + 1) * step) - std::max<double>(v, y * step);
                    for (int c = 0; c < 3; ++c)
                        sums[c] += across * down * (picture.at(u, v) >> (16 - 8 * c) & 0xff);
                }
            std::uint32_t pixel = 0;
            for (const double sum : sums)
                pixel = pixel << 8 | static_cast<std::uint32_t>(std::lround(sum / (step * step)));
            scaled.pixels.push_back(pixel);
        }
    return scaled;
}

// The desktop entry's icon, 128 pixels on a side; and the Windows program's, made from it at 16,
// 32 and 48 pixels, and from a frame of its own at 256.
TEST(Pictures, Icon)
{
    const auto icon = teapot_picture(128);
    const auto large = teapot_picture(256);
    if (!icon || !large) {
        ADD_FAILURE() << "glut-teapot.png and glut-teapot.ico were not written: the frame does not show the teapot";
        return;
    }
    const std::string png = icon_directory + "/glut-teapot.png", ico = icon_directory + "/glut-teapot.ico";
    icon->write_png(png);
    std::printf("pictures: %s\n", png.c_str());
    write_file(ico, icon_file({scaled_down(*icon, 16), scaled_down(*icon, 32), scaled_down(*icon, 48), *large}));
    std::printf("pictures: %s\n", ico.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: pictures [DIRECTORY, by default the project's docs] [GoogleTest's options]\n");
        return 2;
    }
    directory = argc == 2 ? argv[1] : DOCS;
    icon_directory = argc == 2 ? argv[1] : DIST;
    return RUN_ALL_TESTS();
}
