// How a run of the real viewer ends: through the window manager's close request, through the
// loss of its X connection, or at once for want of a display; and whether the shut-down hook
// runs, exactly once, on the way.

#include <gtest/gtest.h>

#include "shown.h"

namespace {

void wait_for_first_frame(const Viewer &viewer)
{
    viewer.wait_for("the first frame", [](const Trace &t) { return t.count("leave display") > 0; });
}

TEST(End, CloseRequestEndsWithStatusZeroAndRunsCleanupOnce)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const Window window = viewer.window();
    wait_for_first_frame(viewer);

    x.close(window);
    const Ending ending = viewer.wait_for_end();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 0);
    const Trace trace = viewer.trace();
    EXPECT_EQ(trace.count("atexit-run cleanup"), 1U) << trace.text();
    EXPECT_EQ(trace.count("ret glutMainLoop"), 0U) << "freeglut ends the process from inside its loop";
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors(), "");
}

TEST(End, WhenTheLoopReturnsMainReturnsZeroAndCleanupRunsOnce)
{
    // The recorder asks freeglut to return from its loop on a close request, as the program
    // itself never does, to reach the code after the loop.
    Viewer viewer(Launch{.environment = {{"VIEWER_LOOP_RETURNS", "1"}}});
    XClient x(shared_server().display());
    const Window window = viewer.window();
    wait_for_first_frame(viewer);

    x.close(window);
    const Ending ending = viewer.wait_for_end();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 0);
    const Trace trace = viewer.trace();
    const auto returned = trace.find("ret glutMainLoop");
    ASSERT_TRUE(returned) << trace.text();
    EXPECT_EQ(trace.count("atexit-run cleanup", *returned), 1U) << trace.text();
    EXPECT_EQ(viewer.output(), "");
}

TEST(End, LosingTheXConnectionEndsWithXlibsStatusAndRunsCleanupOnce)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const Window window = viewer.window();
    wait_for_first_frame(viewer);

    x.kill_client(window);
    const Ending ending = viewer.wait_for_end();
    // Xlib's handler of a broken connection says so and calls exit(1).
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(viewer.trace().count("atexit-run cleanup"), 1U) << viewer.trace().text();
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors().rfind("X connection to " + shared_server().display() + " broken", 0), 0U)
        << viewer.errors();
}

TEST(End, WithoutADisplayGlutEndsItBeforeCleanupIsRegistered)
{
    Viewer viewer(Launch{.no_display = true});
    const Ending ending = viewer.wait_for_end();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 1);
    const Trace trace = viewer.trace();
    EXPECT_EQ(trace.size(), 1U) << "nothing after glutInit is reached:\n" << trace.text();
    EXPECT_EQ(trace.count("call atexit cleanup"), 0U);
    EXPECT_EQ(trace.count("atexit-run cleanup"), 0U);
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors(), "freeglut (" + viewer_path() + "): failed to open display ''\n");
}

} // namespace
