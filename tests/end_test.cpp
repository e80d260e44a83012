// How a run of the real viewer ends: through the window manager's close request, through the
// loss of its X connection, or at once for want of a display; and whether the shut-down hook
// runs, exactly once, on the way.

#include <gtest/gtest.h>

#include "shown_viewer.h"
#include "checks.h"
#include "xserver.h"

#include <signal.h>

#include <cstring>

using namespace harness;
using namespace tools;

namespace {

// Closes the window, as a window manager does, once the viewer has drawn.
void close_after_first_frame(Viewer &viewer)
{
    XClient x(shared_server().display());
    const Window window = viewer.window();
    viewer.wait_for_first_frame();
    close(x, window);
}

TEST(End, CloseRequestEndsWithStatusZeroAndRunsCleanupOnce)
{
    Viewer viewer;
    close_after_first_frame(viewer);
    expect_ended_cleanly(viewer);
    EXPECT_EQ(viewer.trace().count(trace_format::returned("glutMainLoop")), 0U)
        << "freeglut ends the process from inside its loop";
}

TEST(End, WhenTheLoopReturnsMainReturnsZeroAndCleanupRunsOnce)
{
    // The recorder asks freeglut to return from its loop on a close request, as the program
    // itself never does, to reach the code after the loop.
    Viewer viewer(Launch{.environment = {{"VIEWER_LOOP_RETURNS", "1"}}});
    close_after_first_frame(viewer);
    expect_ended_cleanly(viewer, false);
    // and the hook runs after the loop has returned
    const Trace &trace = viewer.trace();
    const auto returned = trace.find(trace_format::returned("glutMainLoop"));
    ASSERT_TRUE(returned) << trace.text();
    EXPECT_EQ(trace.count(trace_format::atexit_run("cleanup"), *returned), 1U) << trace.text();
}

TEST(End, LosingTheXConnectionEndsWithXlibsStatusAndRunsCleanupOnce)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const Window window = viewer.window();
    viewer.wait_for_first_frame();

    kill_client(x, window);
    const Ending ending = viewer.wait_for_end();
    // Xlib's handler of a broken connection says so and calls exit(1).
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(viewer.trace().count(trace_format::atexit_run("cleanup")), 1U) << viewer.trace().text();
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors().rfind("X connection to " + shared_server().display() + " broken", 0), 0U)
        << viewer.errors();
}

TEST(End, LosingTheXServerEndsWithXlibsStatusAndRunsCleanupOnce)
{
    XServer server;
    Viewer viewer(Launch{.display = server.display()});
    viewer.wait_for_first_frame();

    const auto killed = std::chrono::steady_clock::now();
    server.kill();
    const Ending ending = viewer.wait_for_end();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    ::testing::Test::RecordProperty("ms_to_end_after_server_loss", std::to_string(took.count()));
    EXPECT_TRUE(ending.exited) << "killed by signal " << ending.signal << (ending.core ? ", core dumped" : "");
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(viewer.trace().count(trace_format::atexit_run("cleanup")), 1U) << viewer.trace().text();
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors().rfind("X connection to " + server.display() + " broken", 0), 0U) << viewer.errors();
}

// Signals end the process at once: at-exit routines do not run, and nothing is lost, since
// the program holds nothing.
TEST(End, InterruptAndTerminateEndItWithoutExitRoutines)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        Viewer viewer;
        viewer.wait_for_first_frame();
        ::kill(viewer.pid(), signal);
        const Ending ending = viewer.wait_for_end();
        EXPECT_FALSE(ending.exited);
        EXPECT_EQ(ending.signal, signal);
        EXPECT_FALSE(ending.core);
        EXPECT_EQ(viewer.trace().count(trace_format::atexit_run("cleanup")), 0U);
        EXPECT_EQ(viewer.output(), "");
        EXPECT_EQ(viewer.errors(), "");
    }
}

struct NoDisplayCase {
    const char *name;
    Launch launch;
    std::string display_named; // as freeglut's message quotes it
};

void PrintTo(const NoDisplayCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, GlutEndsItBeforeCleanupIsRegistered)
{
    Viewer viewer(GetParam().launch);
    const Ending ending = viewer.wait_for_end();
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.status, 1);
    const Trace trace = viewer.trace();
    EXPECT_EQ(trace.size(), 1U) << "nothing after glutInit is reached:\n" << trace.text();
    EXPECT_EQ(trace.count(trace_format::atexit_run("cleanup")), 0U);
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors(),
              "freeglut (" + viewer_path() + "): failed to open display '" + GetParam().display_named + "'\n");
}

// Display 999 is one that no test server takes: they are numbered from 0 upwards.
INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
                         ::testing::Values(NoDisplayCase{"Unset", Launch{.display = Launch::NoDisplay{}}, ""},
                                           NoDisplayCase{"NoServerThere", Launch{.display = ":999"}, ":999"},
                                           NoDisplayCase{"OptionNamesNoServer",
                                                         Launch{.arguments = {"-display", ":999"}}, ":999"}),
                         ::testing::PrintToStringParamName());

} // namespace
