#pragma once

#include "image.h"

#include <string>

namespace harness {

// Checks, as a test's failure, that an image read back from the viewer's window is black except
// for white lines that run through every point of the teapot as the expected camera and
// projection place it for a window of the image's size, that its outline is the box those
// points span, and that every lit pixel lies on one of the teapot's projected lines: a wire
// drawing of the teapot and nothing more.
void expect_teapot(const tools::Image &image);
// the same check, saying how the image differs from that, or "" where it does not
std::string teapot_mismatch(const tools::Image &image);

} // namespace harness
