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

// what an idle viewer may use of the CPU, and over how long, which docs/testing.md says (docs_test
// holds the two to these)
constexpr auto idle_span = 2s;
constexpr auto idle_cpu_bound = 50ms;

void expect_idle(const Process &process, const std::string &when)
{
    const auto used = cpu_time_over(process.pid(), idle_span);
    EXPECT_LT(used, idle_cpu_bound) << "CPU time used over " << idle_span.count() << " idle seconds " << when << ": "
                                    << std::chrono::duration<double, std::milli>(used).count() << " ms";
}

} // namespace harness
