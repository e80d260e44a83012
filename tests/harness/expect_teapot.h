#pragma once

#include "image.h"

// Checks, as a test's failures, that a frame read back from the viewer's window is black except
// for white lines that run through every point of the teapot as the expected camera and
// projection place it for a window of the frame's size, and that nothing is lit outside the
// box those points span.
void expect_teapot(const Image &frame);
