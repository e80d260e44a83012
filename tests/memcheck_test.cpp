// The real viewer under valgrind's memcheck, through start-up, a few resizes and a close:
// no memory error and no leak of the program's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shown_viewer.h"

using namespace harness;
using namespace tools;

TEST(Memcheck, FindsNoErrorThroughARun)
{
    TempDir files;
    const std::string log = files.path("memcheck.log");
    {
        ShownViewer viewer(Launch{.wrapper = memcheck(log)});
        for (auto [width, height] : {std::pair{800, 600}, {1, 1}, {300, 700}, {640, 480}})
            viewer.resize(width, height);
        close(viewer.client, viewer.window);
        const Ending ending = viewer.process.wait_for_end();
        EXPECT_TRUE(ending.exited);
        EXPECT_EQ(ending.status, 0) << "99 is memcheck's status for errors";
        EXPECT_EQ(viewer.process.trace().count(trace_format::atexit_run("cleanup")), 1U);
    }
    const std::string report = read_file(log);
    EXPECT_THAT(report, testing::HasSubstr("ERROR SUMMARY: 0 errors"));
}
