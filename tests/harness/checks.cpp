/*
 * Turns a viewer's end and a process's CPU use into gtest expectations, which record a failure and
 * let the test run on.
 */
#include <gtest/gtest.h>

#include "checks.h"

#include "usage.h"

using namespace tools;

namespace harness {

using namespace std::chrono_literals;

void expect_ended_cleanly(Viewer &viewer, bool no_errors)
{
    // The wait comes first, so that the trace and both outputs are read from a viewer that has
    // ended.
    const Ending ending = viewer.wait_for_end();
    EXPECT_TRUE(ending.exited && ending.status == 0) << viewer.name() << " " << describe(ending);
    const Trace trace = viewer.trace();
    EXPECT_EQ(trace.count(trace_format::atexit_run("cleanup")), 1U) << "the shut-down hook, in what was recorded:\n"
                                                                    << trace.text();
    EXPECT_EQ(viewer.output(), "") << "its standard output";
    if (no_errors) {
        EXPECT_EQ(viewer.errors(), "") << "its standard error";
    }
}

void expect_idle(const Process &process, const std::string &when)
{
    const auto used = cpu_time_over(process.pid(), 2s);
    // 50 ms over 2 s is 2.5% of one core.
    EXPECT_LT(used, 50ms) << "CPU time used over 2 idle seconds " << when << ": "
                          << std::chrono::duration<double, std::milli>(used).count() << " ms";
}

} // namespace harness
