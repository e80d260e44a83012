#include <gtest/gtest.h>

#include "expect_teapot.h"

#include "expected_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

using namespace tools;

namespace harness {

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

// For each pixel, row by row, whether its centre lies within `tolerance` of one of the teapot's
// projected lines. Lines stay straight under a perspective projection, so each segment is
// projected by its ends.
std::vector<bool> near_a_line(int width, int height)
{
    std::vector<bool> near(static_cast<std::size_t>(width) * height, false);
    for (const Segment &s : teapot_segments()) {
        const WindowPoint a = project(s.from, width, height), b = project(s.to, width, height);
        // in image coordinates: rows from the top
        const double ax = a.x, ay = height - a.y, bx = b.x, by = height - b.y;
        const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
        const int left = std::max(0, static_cast<int>(std::floor(std::min(ax, bx) - tolerance)));
        const int right = std::min(width - 1, static_cast<int>(std::ceil(std::max(ax, bx) + tolerance)));
        const int top = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - tolerance)));
        const int bottom = std::min(height - 1, static_cast<int>(std::ceil(std::max(ay, by) + tolerance)));
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double t = length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0;
                if (std::hypot(px - (ax + t * dx), py - (ay + t * dy)) <= tolerance)
                    near[static_cast<std::size_t>(y) * width + x] = true;
            }
    }
    return near;
}

} // namespace

std::string teapot_mismatch(const Image &image)
{
    std::string mismatch;
    char line[200];
    std::size_t other_colours = 0;
    for (std::uint32_t p : image.pixels)
        other_colours += p != black && p != white;
    if (other_colours != 0) {
        std::snprintf(line, sizeof line, "%zu pixels neither black (background) nor white (lines)\n", other_colours);
        mismatch += line;
    }

    const Extent e = predicted_extent(image.width, image.height);
    const auto box = image.lit_box();
    if (!box)
        return mismatch + "the image is all black\n";
    // Pixel centres lie half a pixel in from their edges.
    const struct {
        const char *edge;
        double seen, expected;
    } edges[] = {{"left", box->left + 0.5, e.left},
                 {"right", box->right + 0.5, e.right},
                 {"top", box->top + 0.5, e.top},
                 {"bottom", box->bottom + 0.5, e.bottom}};
    for (const auto &edge : edges)
        if (std::abs(edge.seen - edge.expected) > tolerance) {
            std::snprintf(line, sizeof line, "the teapot's %s edge is at %.2f, not at %.2f within %.1f\n", edge.edge,
                          edge.seen, edge.expected, tolerance);
            mismatch += line;
        }

    // Every point of the teapot has a line through it: a white pixel close by.
    std::size_t missing = 0;
    std::string first;
    const int reach = static_cast<int>(std::ceil(tolerance));
    for (const Vector &p : teapot_points()) {
        const WindowPoint w = project(p, image.width, image.height);
        const int x = static_cast<int>(std::floor(w.x)), y = static_cast<int>(std::floor(image.height - w.y));
        bool found = false;
        for (int dy = -reach; dy <= reach && !found; ++dy)
            for (int dx = -reach; dx <= reach && !found; ++dx) {
                const int px = x + dx, py = y + dy;
                found = px >= 0 && py >= 0 && px < image.width && py < image.height && image.at(px, py) == white;
            }
        if (!found && missing++ == 0) {
            std::snprintf(line, sizeof line, "(%.2f, %.2f)", w.x, image.height - w.y);
            first = line;
        }
    }
    if (missing != 0)
        mismatch += std::to_string(missing) + " of " + std::to_string(teapot_points().size()) +
                    " projected points have no line through them, the first at " + first + "\n";

    // It is a wire drawing and nothing more: every lit pixel lies on one of the teapot's lines.
    const std::vector<bool> near = near_a_line(image.width, image.height);
    std::size_t stray = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y) != black && !near[static_cast<std::size_t>(y) * image.width + x] && stray++ == 0) {
                std::snprintf(line, sizeof line, "(%d, %d)", x, y);
                first = line;
            }
    if (stray != 0) {
        std::snprintf(line, sizeof line,
                      "%zu lit pixels lie farther than %.1f from every line of the teapot, the first at ", stray,
                      tolerance);
        mismatch += line + first + "\n";
    }
    return mismatch;
}

void expect_teapot(const Image &image)
{
    EXPECT_EQ(teapot_mismatch(image), "") << "in an image of " << image.width << "x" << image.height;
}

} // namespace harness
