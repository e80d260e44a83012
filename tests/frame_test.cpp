// The picture in the real viewer's window, read back from the X server and held against
// where the teapot's lines must fall under the expected camera and projection.

#include <gtest/gtest.h>

#include "judge.h"
#include "shown_viewer.h"

using namespace harness;
using namespace tools;

namespace {

TEST(Frame, ShowsTheTeapotWhereTheCameraSeesIt)
{
    ShownViewer viewer;
    EXPECT_TRUE(shows_the_teapot(viewer.image()));
    for (auto [width, height] : {std::pair{800, 400}, {400, 400}, {300, 700}, {1024, 768}})
        EXPECT_TRUE(shows_the_teapot(viewer.resize(width, height)));
}

TEST(Frame, IsTheSameEachTimeItIsDrawn)
{
    ShownViewer viewer;
    const Image first = viewer.image();
    for (int i = 0; i < 3; ++i) {
        const Image again = viewer.redraw();
        EXPECT_TRUE(same_picture(again, first)) << "redraw " << i + 1;
    }
}

TEST(Frame, AfterResizesEqualsAFreshWindowOfThatSize)
{
    Image resized;
    {
        ShownViewer viewer;
        for (auto [width, height] : {std::pair{800, 600}, {200, 900}, {1, 1}, {1500, 300}, {1, 700}})
            viewer.resize(width, height);
        resized = viewer.resize(640, 480);
    }
    ShownViewer fresh;
    EXPECT_TRUE(same_picture(resized, fresh.image()));
}

TEST(Frame, TeapotKeepsItsSizeWhenOnlyTheWidthChanges)
{
    ShownViewer viewer;
    const Image wide = viewer.resize(800, 400);
    const Image square = viewer.resize(400, 400);
    // the same size on screen, and in the middle: the wide window has 200 more columns on either side
    EXPECT_TRUE(same_lit_box_moved(wide, square, 200, 0));
}

} // namespace
