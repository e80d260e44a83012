#pragma once

#include "image.h"
#include "patience.h"
#include "process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace harness {

// Every judgement a test makes of a picture. Each says what differs and where; and, unless
// told to keep nothing (as a wait that looks again is), leaves the picture seen and the picture
// expected as PNG files in the test's own folder of the build's test-output, named in its
// message. That folder is emptied as the test begins.
//
//   EXPECT_TRUE(shows_the_teapot(viewer.image()));
enum class Evidence { kept, none };

// Black but for white lines that run through every point of the teapot as the expected camera
// and projection place it in a window of the picture's size, whose outline is the box those
// points span, and every lit pixel of which lies on one of the teapot's projected lines: a
// wire drawing of the teapot and nothing more. The picture expected is those lines, drawn.
testing::AssertionResult shows_the_teapot(const tools::Image &seen, Evidence evidence = Evidence::kept);

// the same as `expected`, pixel for pixel
testing::AssertionResult same_picture(const tools::Image &seen, const tools::Image &expected,
                                      Evidence evidence = Evidence::kept);

// the same as `expected` but for the whole picture moved by up to a pixel in each direction (as
// Wine places a window's client area): only the rows and columns both cover are compared
testing::AssertionResult same_but_for_a_pixel_shift(const tools::Image &seen, const tools::Image &expected,
                                                    Evidence evidence = Evidence::kept);

// the same lines as `expected`, drawn by another rasteriser, which may put a line's pixel one
// from where the other does: of the same size, and every lit pixel of either has a lit pixel of
// the other at most a pixel from it
testing::AssertionResult same_lines(const tools::Image &seen, const tools::Image &expected,
                                    Evidence evidence = Evidence::kept);

// A picture that comes to pass a judgement, where nothing says when it has come: waits in
// `process`'s wait, up to `bound`, until the picture `look` gives (nullopt while there is none)
// passes `judge`, judged each time without keeping anything; then judges the last picture seen
// once more, its evidence kept where it fails. `what` names what is awaited.
//
//   EXPECT_TRUE(comes_to(viewer.process, "the teapot", look, shows_the_teapot));
using Judgement = std::function<testing::AssertionResult(const tools::Image &, Evidence)>;
testing::AssertionResult comes_to(tools::Process &process, const std::string &what,
                                  const std::function<std::optional<tools::Image>()> &look, const Judgement &judge,
                                  std::chrono::milliseconds bound = tools::patience);

// something in it is lit: not a black picture
testing::AssertionResult something_lit(const tools::Image &seen, Evidence evidence = Evidence::kept);

// the drawing of `expected` moved by (dx, dy) pixels, as the box its lit pixels span: a box of
// the same size as expected's, within a pixel, whose corner lies moved by (dx, dy), within a
// pixel (a window widened on both sides moves its drawing by half of what it gained)
testing::AssertionResult same_lit_box_moved(const tools::Image &seen, const tools::Image &expected, int dx, int dy,
                                            Evidence evidence = Evidence::kept);

} // namespace harness
