// What the real viewer calls, in which order and with what, from its start through its first
// frames, as the preloaded recorder saw it.

#include <gtest/gtest.h>

#include "expected_calls.h"
#include "shown_viewer.h"

using namespace harness;

namespace {

TEST(Startup, CallsGlutAndGlInOrderThroughTheFirstFrame)
{
    Viewer viewer;
    const Trace trace = viewer.wait_for_first_frame();
    ASSERT_GE(trace.size(), 2U);
    EXPECT_EQ(trace.lines()[0], handed_to_glut_init({viewer_path()}));
    EXPECT_EQ(trace.lines()[1], left_by_glut_init({viewer_path()}));
    EXPECT_EQ(through_first_frame(trace, 2), expected_start_after_glut_init()) << trace.text();
}

TEST(Startup, EveryLaterFrameIsDrawnWholeAndTheSameWay)
{
    ShownViewer viewer;
    viewer.redraw();
    viewer.resize(800, 400);
    viewer.redraw();
    // up to the last callback that has returned: the viewer may be inside another one now
    std::vector<std::string> lines = viewer.process.trace().lines();
    while (!lines.empty() && trace_format::first_word(lines.back()) != trace_format::leave_word)
        lines.pop_back();
    const Trace trace(lines);

    // Every callback runs alone, from entry to return, and does exactly what it should.
    auto at = trace.find(trace_format::call("glutMainLoop"));
    ASSERT_TRUE(at);
    const Callbacks callbacks = check_callbacks(trace, *at + 1, trace.size());
    ASSERT_EQ(callbacks.fault, "");
    EXPECT_GE(callbacks.frames, 4U);
    EXPECT_EQ(callbacks.reshapes, 2U) << "one at start, one for 800x400";
    EXPECT_EQ(trace.count(trace_format::enter_reshape(800, 400)), 1U);
}

} // namespace
