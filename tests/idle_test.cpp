// A viewer that nobody touches costs nothing: with no events, its event loop sleeps.

#include <gtest/gtest.h>

#include "shown.h"

TEST(Idle, UsesNoCpuBetweenEvents)
{
    Viewer viewer;
    viewer.wait_for_first_frame();
    // CPU time, unlike wall time, does not grow when the machine is busy with other work.
    const auto used = cpu_time_over(viewer.pid(), 2s);
    EXPECT_LT(used, 50ms) << "CPU time used over 2 idle seconds: "
                          << std::chrono::duration<double, std::milli>(used).count() << " ms";
}
