// gtest goes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "expect_teapot.h"

#include "expected_view.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// How far, in pixels, a drawn line may lie from the exact projection of the teapot's points:
// a line covers the pixels whose centres lie within half a pixel of it, and the projection is
// computed in double precision while the driver works in single precision.
constexpr double tolerance = 1.5;

struct Extent {
    double left, right, top, bottom; // in image pixels, from the top-left corner
};

// the box that the teapot's points project into, for a window of this size
Extent predicted_extent(int width, int height)
{
    constexpr double far = std::numeric_limits<double>::infinity();
    Extent e{far, -far, far, -far};
    for (const Vector &p : teapot_points()) {
        const WindowPoint w = project(p, width, height);
        e.left = std::min(e.left, w.x);
        e.right = std::max(e.right, w.x);
        // OpenGL counts rows from the bottom, the X server from the top.
        e.top = std::min(e.top, height - w.y);
        e.bottom = std::max(e.bottom, height - w.y);
    }
    return e;
}

} // namespace

void expect_teapot(const Image &frame)
{
    SCOPED_TRACE(std::to_string(frame.width) + "x" + std::to_string(frame.height));
    std::size_t other_colours = 0;
    for (std::uint32_t p : frame.pixels)
        other_colours += p != black && p != white;
    EXPECT_EQ(other_colours, 0U) << "pixels neither black (background) nor white (lines)";

    const Extent e = predicted_extent(frame.width, frame.height);
    const auto box = frame.lit_box();
    ASSERT_TRUE(box) << "the frame is all black";
    // Pixel centres lie half a pixel in from their edges.
    EXPECT_NEAR(box->left + 0.5, e.left, tolerance) << "left edge of the teapot";
    EXPECT_NEAR(box->right + 0.5, e.right, tolerance) << "right edge of the teapot";
    EXPECT_NEAR(box->top + 0.5, e.top, tolerance) << "top edge of the teapot";
    EXPECT_NEAR(box->bottom + 0.5, e.bottom, tolerance) << "bottom edge of the teapot";

    // Every point of the teapot has a line through it: a white pixel close by.
    std::size_t missing = 0;
    std::string first;
    const int reach = static_cast<int>(std::ceil(tolerance));
    for (const Vector &p : teapot_points()) {
        const WindowPoint w = project(p, frame.width, frame.height);
        const int x = static_cast<int>(std::floor(w.x)), y = static_cast<int>(std::floor(frame.height - w.y));
        bool found = false;
        for (int dy = -reach; dy <= reach && !found; ++dy)
            for (int dx = -reach; dx <= reach && !found; ++dx) {
                const int px = x + dx, py = y + dy;
                found = px >= 0 && py >= 0 && px < frame.width && py < frame.height && frame.at(px, py) == white;
            }
        if (!found && missing++ == 0) {
            char where[96];
            std::snprintf(where, sizeof where, "(%.2f, %.2f)", w.x, frame.height - w.y);
            first = where;
        }
    }
    EXPECT_EQ(missing, 0U) << "of " << teapot_points().size()
                           << " projected points have no line through them, the first at " << first;
}
