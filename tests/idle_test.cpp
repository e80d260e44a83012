// A viewer that nobody touches costs nothing: with no events, its event loop sleeps.

#include <gtest/gtest.h>

#include "shown.h"

#include <thread>

TEST(Idle, UsesNoCpuBetweenEvents)
{
    Viewer viewer;
    viewer.wait_for_first_frame();
    // CPU time, unlike wall time, does not grow when the machine is busy with other work.
    const auto before = cpu_time(viewer.pid());
    std::this_thread::sleep_for(2s);
    const auto used = cpu_time(viewer.pid()) - before;
    EXPECT_LT(used, 50ms) << "CPU time used over 2 idle seconds: "
                          << std::chrono::duration<double, std::milli>(used).count() << " ms";
}
