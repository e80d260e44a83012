// The real viewer under storms of window-system events: it stays up, keeps drawing the right
// picture every time, and does not grow.

#include <gtest/gtest.h>

#include "judge.h"
#include "shown_viewer.h"
#include "usage.h"

#include <random>

using namespace harness;
using namespace tools;

namespace {

// How much each storm brings, which the docs say (docs_test holds them to these)
constexpr std::size_t storm_resizes = 1000;
constexpr int storm_unmaps = 500;
constexpr int storm_uncoverings = 500;

// storm_resizes sizes from 1x1 to 2000x1500, every fifth one a pixel thin
std::vector<std::pair<int, int>> storm_sizes()
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> width(1, 2000), height(1, 1500);
    std::vector<std::pair<int, int>> sizes{{1, 1}, {2000, 1500}, {1, 1500}, {2000, 1}};
    while (sizes.size() < storm_resizes) {
        int w = width(random), h = height(random);
        switch (sizes.size() % 5) {
        case 0:
            w = 1;
            break;
        case 1:
            h = 1;
            break;
        }
        sizes.emplace_back(w, h);
    }
    return sizes;
}

TEST(Stress, AfterAResizeStormTheViewerDrawsAsAFreshOneAndHasNotGrown)
{
    const auto sizes = storm_sizes();
    Image after;
    long early_kib = 0, late_kib = 0;
    {
        // glibc's malloc would otherwise raise its threshold for mapping large blocks each time
        // one is freed, and then keep freed frame buffers in its heap: that is the allocator's
        // cache, not memory the viewer holds, and it would hide what is being measured here.
        ShownViewer viewer(Launch{.environment = {{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=131072"}}});
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            XResizeWindow(viewer.client.display(), viewer.window, sizes[i].first, sizes[i].second);
            XFlush(viewer.client.display());
            // Memory is compared at the same size, once the viewer has caught up.
            if (i == 99) {
                viewer.resize(640, 480);
                early_kib = status_kib(viewer.process.pid(), "VmRSS");
            }
        }
        after = viewer.resize(640, 480);
        late_kib = status_kib(viewer.process.pid(), "VmRSS");
        ::testing::Test::RecordProperty("reshapes",
                                        std::to_string(viewer.process.trace().count(trace_format::leave_reshape)));
    }
    ::testing::Test::RecordProperty("resident_kib_after_100", std::to_string(early_kib));
    ::testing::Test::RecordProperty("resident_kib_after_" + std::to_string(storm_resizes), std::to_string(late_kib));
#ifndef VIEWER_SANITIZED // AddressSanitizer holds freed memory back, and the figures are its
    EXPECT_LT(late_kib - early_kib, 1024)
        << "resident KiB after 100 resizes: " << early_kib << ", after " << storm_resizes << ": " << late_kib;
#endif

    ShownViewer fresh;
    EXPECT_TRUE(same_picture(after, fresh.image()));
}

TEST(Stress, EveryUnmapAndMapRedrawsThePictureWhole)
{
    ShownViewer viewer;
    const Image expected = viewer.image();
    Display *x = viewer.client.display();
    for (int i = 0; i < storm_unmaps && !::testing::Test::HasFailure(); ++i) {
        const std::size_t before = viewer.frames();
        XUnmapWindow(x, viewer.window);
        XMapWindow(x, viewer.window);
        viewer.client.sync("unmapping and mapping the window");
        viewer.wait_for_picture(expected, before);
    }
}

TEST(Stress, EveryUncoveringRedrawsThePictureWhole)
{
    ShownViewer viewer;
    const Image expected = viewer.image();
    Display *x = viewer.client.display();
    // A white window of the tests' own over all of the viewer's, or over its middle.
    const unsigned long white_pixel = WhitePixel(x, DefaultScreen(x));
    const Window whole = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 640, 480, 0, white_pixel, white_pixel);
    const Window middle = XCreateSimpleWindow(x, DefaultRootWindow(x), 200, 150, 240, 180, 0, white_pixel, white_pixel);
    for (int i = 0; i < storm_uncoverings && !::testing::Test::HasFailure(); ++i) {
        const Window cover = i % 2 ? middle : whole;
        XMapRaised(x, cover);
        viewer.client.sync("covering the window");
        const std::size_t before = viewer.frames();
        XUnmapWindow(x, cover);
        viewer.client.sync("uncovering the window");
        viewer.wait_for_picture(expected, before);
    }
    XDestroyWindow(x, whole);
    XDestroyWindow(x, middle);
}

} // namespace
