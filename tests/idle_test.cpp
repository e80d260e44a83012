// A viewer that nobody touches costs nothing: with no events, its event loop sleeps.

#include <gtest/gtest.h>

#include "checks.h"

using namespace harness;

TEST(Idle, UsesNoCpuBetweenEvents)
{
    Viewer viewer;
    viewer.wait_for_first_frame();
    expect_idle(viewer, "after its first frame");
}
