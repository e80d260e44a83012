#include "judge.h"

#include "expected_view.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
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

// Where a point of the teapot lands in a picture of this size, in pixels from its top-left
// corner: OpenGL counts rows from the bottom, a picture from the top.
struct PicturePoint {
    double x, y;
};
PicturePoint in_picture(const Vector &p, int width, int height)
{
    const WindowPoint w = project(p, width, height);
    return {w.x, height - w.y};
}

// the box that the teapot's points project into, for a window of this size
Extent predicted_extent(int width, int height)
{
    constexpr double far = std::numeric_limits<double>::infinity();
    Extent e{far, -far, far, -far};
    for (const Vector &p : teapot_points()) {
        const PicturePoint at = in_picture(p, width, height);
        e.left = std::min(e.left, at.x);
        e.right = std::max(e.right, at.x);
        e.top = std::min(e.top, at.y);
        e.bottom = std::max(e.bottom, at.y);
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
        const auto [ax, ay] = in_picture(s.from, width, height);
        const auto [bx, by] = in_picture(s.to, width, height);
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

// The test's own folder of evidence, "test-output/Suite.Case" (a parameterised case's slashes
// as dashes), and how many pairs of pictures the test has kept in it.
std::string test_folder()
{
    const auto *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-a-test";
    std::replace(name.begin(), name.end(), '/', '-');
    return std::string(VIEWER_TEST_OUTPUT) + "/" + name;
}
int kept_pairs = 0;

// The folder holds what the test's latest run kept, and nothing of runs before.
class EmptiesEachTestsFolder : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        std::filesystem::remove_all(test_folder());
        kept_pairs = 0;
    }
};
const bool emptying = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new EmptiesEachTestsFolder);
    return true;
}();

// A failed judgement, with what differs and, as `evidence` asks, the two pictures kept and named.
testing::AssertionResult failed(const std::string &difference, const Image &seen, const Image &expected,
                                Evidence evidence)
{
    testing::AssertionResult result = testing::AssertionFailure() << difference;
    if (evidence == Evidence::none)
        return result;
    const std::string folder = test_folder();
    const std::string stem = folder + "/" + std::to_string(++kept_pairs) + "-";
    // the file a picture is kept in, or why there is none
    const auto keep = [&](const Image &picture, const char *name) {
        if (picture.width == 0 || picture.height == 0)
            return std::string("empty, and not kept");
        picture.write_png(stem + name + ".png");
        return stem + name + ".png";
    };
    try {
        std::filesystem::create_directories(folder);
        const std::string seen_file = keep(seen, "seen");
        if (expected.width == 0 && expected.height == 0) // a judgement of the picture alone
            return result << "\nThe picture seen is " << seen_file << ".";
        const std::string expected_file = keep(expected, "expected");
        return result << "\nThe picture seen is " << seen_file << ", and the one expected " << expected_file << ".";
    } catch (const std::exception &e) {
        return result << "\nThe pictures could not be kept: " << e.what();
    }
}

// the teapot's lines as the expected view places them in a window of this size, drawn white
// on black, a pixel wide
Image expected_teapot(int width, int height)
{
    Image drawn{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, black)};
    for (const Segment &s : teapot_segments()) {
        const auto [ax, ay] = in_picture(s.from, width, height);
        const auto [bx, by] = in_picture(s.to, width, height);
        const int steps = static_cast<int>(std::ceil(std::max(std::abs(bx - ax), std::abs(by - ay)))) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            const int x = static_cast<int>(std::floor(ax + t * (bx - ax))),
                      y = static_cast<int>(std::floor(ay + t * (by - ay)));
            if (x >= 0 && y >= 0 && x < width && y < height)
                drawn.pixels[static_cast<std::size_t>(y) * width + x] = white;
        }
    }
    return drawn;
}

// where `a` lights a pixel and `b` lights nothing at most one pixel from it, as text; "" where
// it lights none such
std::string unmatched_lit_pixel(const Image &a, const Image &b, const char *a_name, const char *b_name)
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
                char text[160];
                std::snprintf(text, sizeof text,
                              "the picture %s lights (%d, %d) with #%06x, and the one %s lights "
                              "nothing within a pixel of it",
                              a_name, x, y, a.at(x, y), b_name);
                return text;
            }
        }
    return "";
}

// "sizes differ: 800x600 seen, 640x480 expected", or "" where they are the same
std::string size_difference(const Image &seen, const Image &expected)
{
    if (seen.width == expected.width && seen.height == expected.height)
        return "";
    char text[120];
    std::snprintf(text, sizeof text, "sizes differ: %dx%d seen, %dx%d expected", seen.width, seen.height,
                  expected.width, expected.height);
    return text;
}

// where two pictures of one size first differ, as text; "" where they are the same
std::string first_difference(const Image &seen, const Image &expected)
{
    std::size_t differing = 0;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < seen.pixels.size(); ++i)
        if (seen.pixels[i] != expected.pixels[i] && differing++ == 0)
            first = i;
    if (!first)
        return "";
    const int x = static_cast<int>(*first % seen.width), y = static_cast<int>(*first / seen.width);
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, the first at (%d, %d): #%06x seen, #%06x expected", differing,
                  x, y, seen.at(x, y), expected.at(x, y));
    return text;
}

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
        const PicturePoint at = in_picture(p, image.width, image.height);
        const int x = static_cast<int>(std::floor(at.x)), y = static_cast<int>(std::floor(at.y));
        bool found = false;
        for (int dy = -reach; dy <= reach && !found; ++dy)
            for (int dx = -reach; dx <= reach && !found; ++dx) {
                const int px = x + dx, py = y + dy;
                found = px >= 0 && py >= 0 && px < image.width && py < image.height && image.at(px, py) == white;
            }
        if (!found && missing++ == 0) {
            std::snprintf(line, sizeof line, "(%.2f, %.2f)", at.x, at.y);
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

} // namespace

testing::AssertionResult shows_the_teapot(const Image &seen, Evidence evidence)
{
    const std::string mismatch = teapot_mismatch(seen);
    if (mismatch.empty())
        return testing::AssertionSuccess();
    // each finding ends its line; the last line's end is the message's
    const std::string findings = mismatch.substr(0, mismatch.size() - 1);
    return failed("in a picture of " + std::to_string(seen.width) + "x" + std::to_string(seen.height) +
                      ", not the teapot's lines:\n" + findings,
                  seen, expected_teapot(seen.width, seen.height), evidence);
}

testing::AssertionResult same_picture(const Image &seen, const Image &expected, Evidence evidence)
{
    std::string difference = size_difference(seen, expected);
    if (difference.empty())
        difference = first_difference(seen, expected);
    return difference.empty() ? testing::AssertionSuccess() : failed(difference, seen, expected, evidence);
}

testing::AssertionResult same_but_for_a_pixel_shift(const Image &seen, const Image &expected, Evidence evidence)
{
    if (const std::string sizes = size_difference(seen, expected); !sizes.empty())
        return failed(sizes, seen, expected, evidence);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            bool same = true;
            for (int y = std::max(0, dy); same && y < seen.height + std::min(0, dy); ++y)
                for (int x = std::max(0, dx); same && x < seen.width + std::min(0, dx); ++x)
                    same = seen.at(x, y) == expected.at(x - dx, y - dy);
            if (same)
                return testing::AssertionSuccess();
        }
    return failed("not the same, moved by up to a pixel either way; unmoved, " + first_difference(seen, expected), seen,
                  expected, evidence);
}

testing::AssertionResult same_lines(const Image &seen, const Image &expected, Evidence evidence)
{
    std::string difference = size_difference(seen, expected);
    if (difference.empty())
        difference = unmatched_lit_pixel(seen, expected, "seen", "expected");
    if (difference.empty())
        difference = unmatched_lit_pixel(expected, seen, "expected", "seen");
    return difference.empty() ? testing::AssertionSuccess() : failed(difference, seen, expected, evidence);
}

testing::AssertionResult something_lit(const Image &seen, Evidence evidence)
{
    return seen.lit_box() ? testing::AssertionSuccess()
                          : failed("the picture is black: nothing in it is lit", seen, Image{}, evidence);
}

testing::AssertionResult same_lit_box_moved(const Image &seen, const Image &expected, int dx, int dy, Evidence evidence)
{
    const auto s = seen.lit_box(), e = expected.lit_box();
    if (!s || !e)
        return failed(std::string("the picture ") + (s ? "expected" : "seen") + " is black", seen, expected, evidence);
    char text[240];
    std::snprintf(text, sizeof text,
                  "the lit box seen is %dx%d at (%d, %d); expected %dx%d at (%d, %d), moved by (%d, %d) from "
                  "(%d, %d), each within a pixel",
                  s->right - s->left + 1, s->bottom - s->top + 1, s->left, s->top, e->right - e->left + 1,
                  e->bottom - e->top + 1, e->left + dx, e->top + dy, dx, dy, e->left, e->top);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    const bool same = near(s->right - s->left, e->right - e->left) && near(s->bottom - s->top, e->bottom - e->top) &&
                      near(s->left, e->left + dx) && near(s->top, e->top + dy);
    return same ? testing::AssertionSuccess() : failed(text, seen, expected, evidence);
}

testing::AssertionResult comes_to(Process &process, const std::string &what,
                                  const std::function<std::optional<Image>()> &look, const Judgement &judge,
                                  std::chrono::milliseconds bound)
{
    Image seen;
    const bool came = process.wait_until(
        what,
        [&] {
            std::optional<Image> now = look();
            if (now)
                seen = std::move(*now);
            return now && judge(seen, Evidence::none);
        },
        bound);
    return came ? testing::AssertionSuccess() : judge(seen, Evidence::kept);
}

} // namespace harness
