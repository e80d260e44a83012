// The harness itself: a test whose viewer dies, or whose X requests fail, ends at once and
// says why, and the servers it starts leave nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop.h"
#include "house.h"
#include "judge.h"
#include "shown_viewer.h"
#include "xserver.h"

#include <functional>
#include <map>
#include <regex>

using namespace harness;
using namespace tools;

using namespace std::chrono_literals;

namespace {

// what `run` threw, or "" if it threw nothing
std::string failure_of(const std::function<void()> &run)
{
    try {
        run();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

struct DyingCase {
    const char *name;
    std::string script; // what the program that stands in for the viewer does
    std::string ending; // how the failure must say it ended
};

void PrintTo(const DyingCase &c, std::ostream *out)
{
    *out << c.name;
}

class DyingViewer : public ::testing::TestWithParam<DyingCase> {};

// Each wait fails the moment the program has ended, with how it ended and what it said, rather
// than waiting out its patience.
TEST_P(DyingViewer, FailsEveryWaitAtOnceSayingHowItEnded)
{
    struct Wait {
        std::string what;
        std::function<void(Viewer &)> run;
    };
    const Wait waits[] = {
        {"its window", [](Viewer &v) { v.window(); }},
        {"the first frame", [](Viewer &v) { v.wait_for_first_frame(); }},
    };
    for (const Wait &wait : waits) {
        SCOPED_TRACE(wait.what);
        Viewer viewer(Launch{.program = "/bin/sh", .arguments = {"-c", "echo going down >&2; " + GetParam().script}});
        const std::string failure = failure_of([&] { wait.run(viewer); });
        EXPECT_NE(failure.find("/bin/sh " + GetParam().ending + " while " + wait.what + " was awaited"),
                  std::string::npos)
            << failure;
        EXPECT_THAT(failure, testing::HasSubstr("going down")) << "its standard error";
        EXPECT_THAT(failure, testing::Not(testing::HasSubstr("waited " + patience_text())));
        EXPECT_EQ(viewer.wait_for_end(0ms).exited, GetParam().ending.find("exited") == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, DyingViewer,
                         ::testing::Values(DyingCase{"Abort", "kill -ABRT $$", "was killed by SIGABRT (Aborted)"},
                                           DyingCase{"Segfault", "kill -SEGV $$",
                                                     "was killed by SIGSEGV (Segmentation fault)"},
                                           DyingCase{"ExitStatus", "exit 3", "exited with status 3"}),
                         ::testing::PrintToStringParamName());

// A viewer that runs without its recorder records nothing, and every wait on its record would
// run out of patience; the loader says so at start, and the first wait fails with its words.
TEST(Harness, AViewerWhoseRecorderIsNotPreloadedFailsItsFirstWaitAtOnceNamingThePreload)
{
    Viewer viewer(Launch{.wrapper = {"env", "LD_PRELOAD=/nowhere/librecorder.so"}});
    const std::string failure = failure_of([&] { viewer.wait_for_first_frame(); });
    EXPECT_NE(failure.find("the viewer still runs, but the first frame cannot come: the loader did not preload the "
                           "recorder"),
              std::string::npos)
        << failure;
    EXPECT_THAT(failure, testing::HasSubstr("object '/nowhere/librecorder.so' from LD_PRELOAD cannot be preloaded"))
        << failure;
    EXPECT_THAT(failure, testing::Not(testing::HasSubstr("waited " + patience_text())));
}

// A command that fails says how it ended and what it wrote, the status decoded.
// a frame with a white line more, 100 pixels long, from (20, 30)
Image with_a_line_more(const Image &frame)
{
    Image changed = frame;
    for (int x = 20; x < 120; ++x)
        changed.pixels[static_cast<std::size_t>(30) * frame.width + x] = white;
    return changed;
}

// The teapot check judges lines: a real frame passes, and the same frame with one line more,
// or with a patch of the teapot filled in, fails, naming the first pixel that lies on no line.
TEST(Harness, TheTeapotCheckFailsAnExtraLineOrAFilledPatchNamingTheFirstStrayPixel)
{
    ShownViewer viewer;
    const Image frame = viewer.image();
    ASSERT_TRUE(shows_the_teapot(frame));

    const Image extra_line = with_a_line_more(frame);
    EXPECT_THAT(shows_the_teapot(extra_line, Evidence::none).message(),
                testing::HasSubstr("100 lit pixels lie farther than 1.5 from every line "
                                   "of the teapot, the first at (20, 30)"));

    // a solid square in the middle of the teapot's body, where the lines leave gaps
    Image filled = frame;
    const auto box = frame.lit_box();
    ASSERT_TRUE(box);
    const int cx = (box->left + box->right) / 2, cy = (box->top + box->bottom) / 2;
    for (int y = cy - 15; y <= cy + 15; ++y)
        for (int x = cx - 15; x <= cx + 15; ++x)
            filled.pixels[static_cast<std::size_t>(y) * frame.width + x] = white;
    EXPECT_THAT(shows_the_teapot(filled, Evidence::none).message(),
                testing::HasSubstr("from every line of the teapot, the first at ("));
}

// A picture judged wrong is kept, with the one expected, as PNG files that the failure names: for
// the teapot, its lines as the expected view draws them, which pass the same judgement.
TEST(Harness, AWrongPictureIsKeptWithTheOneExpectedInFilesTheFailureNames)
{
    ShownViewer viewer;
    const Image frame = viewer.image();
    const Image extra_line = with_a_line_more(frame);
    const std::regex named("The picture seen is (\\S+), and the one expected (\\S+)\\.$");
    std::smatch files;

    const std::string teapot = shows_the_teapot(extra_line).message();
    ASSERT_TRUE(std::regex_search(teapot, files, named)) << teapot;
    EXPECT_EQ(Image::from_png(read_file(files[1])), extra_line);
    const Image drawn = Image::from_png(read_file(files[2]));
    EXPECT_EQ(drawn.width, frame.width);
    EXPECT_EQ(drawn.height, frame.height);
    EXPECT_TRUE(shows_the_teapot(drawn, Evidence::none));

    const std::string frames = same_picture(extra_line, frame).message();
    ASSERT_TRUE(std::regex_search(frames, files, named)) << frames;
    EXPECT_EQ(Image::from_png(read_file(files[1])), extra_line);
    EXPECT_EQ(Image::from_png(read_file(files[2])), frame);
    EXPECT_THAT(frames, testing::HasSubstr("100 pixels differ, the first at (20, 30): #ffffff seen, #000000 expected"));
}

TEST(Harness, AFailedCommandSaysHowItEndedAndWhatItWrote)
{
    const auto fails = [] { command_output({"sh", "-c", "echo on its way out >&2; exit 3"}, patience); };
    const std::string failure = failure_of(fails);
    EXPECT_EQ(failure, "`sh -c echo on its way out >&2; exit 3` exited with status 3, and wrote:\non its way out\n");
    const std::string killed = failure_of([] { command_output({"sh", "-c", "kill -SEGV $$"}, patience); });
    EXPECT_EQ(killed, "`sh -c kill -SEGV $$` was killed by SIGSEGV (Segmentation fault), and wrote nothing");
}

TEST(Harness, AnXErrorInTheTestsOwnClientFailsTheRequestThatMadeIt)
{
    XClient x(shared_server().display());
    const Window no_window = 0x7fffff; // not an id the server has handed out
    EXPECT_EQ(failure_of([&] { title(x, no_window); }),
              "X error in the test's own client while reading the title of window 0x7fffff: BadWindow "
              "(invalid Window parameter) from X_GetProperty, resource 0x7fffff");
    // a request made straight through Xlib is reported at the next sync
    XMapWindow(x.display(), no_window);
    EXPECT_EQ(failure_of([&] { x.sync("mapping a window"); }),
              "X error in the test's own client while mapping a window: BadWindow (invalid Window "
              "parameter) from X_MapWindow, resource 0x7fffff");
    // and the client, and the test, go on
    EXPECT_EQ(find(x, "no window has this title"), 0UL);
}

// An X server's socket and lock file, where X servers make them for a display: those of the
// display number that are there and are this server's. Another suite's server may take the
// number once this one has let it go, and makes its own there.
std::vector<std::string> server_files(const std::string &display, pid_t server)
{
    return x_files_left({.name = display, .server = server});
}

// The harness's servers share no file with other X servers: they listen on the abstract socket
// alone, so that there is nothing of theirs to remove, nor to remove in error, whether they stop
// or crash.
TEST(Harness, AServerMakesNoSocketOrLockFileWhileItRunsOrOnceStoppedOrKilled)
{
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "stopped");
        std::string display;
        pid_t pid = 0;
        {
            XServer server(64, 64);
            display = server.display();
            pid = server.pid();
            {
                // it takes clients, on the abstract socket
                XClient x(display);
                x.sync("reaching the server");
            }
            EXPECT_EQ(server_files(display, pid), std::vector<std::string>{}) << "the running server's files";
            if (crash)
                server.kill();
        }
        EXPECT_EQ(server_files(display, pid), std::vector<std::string>{}) << "what the server left";
    }
}

// A wait that runs out of patience says where the program is stuck: each of its threads'
// stacks.
TEST(Harness, ReportsTheStacksOfAProgramThatStillRuns)
{
    Process sleeper(Command{.program = "sleep", .arguments = {"600"}});
    const auto never = [] { return false; };
    EXPECT_FALSE(sleeper.wait_until("nothing", never, 10ms));
    const std::string report = sleeper.report("it still sleeps");
    EXPECT_THAT(report, testing::HasSubstr("Its threads' stacks, as gdb reads them:\nThread 1 "));
    EXPECT_THAT(report, testing::HasSubstr("nanosleep")) << "no frame of the sleep";
}

// freeglut waits for its window to be mapped, which under a window manager is the window
// manager's to do: a viewer's report on an openbox desktop goes on with what openbox is doing.
TEST(Harness, AViewersReportOnADesktopSaysWhatItsWindowManagerIsDoing)
{
    Desktop desktop;
    Viewer viewer(Launch{.display = desktop.display()});
    viewer.wait_for_first_frame();
    const std::string report = viewer.report("a test failed");
    const auto manager = report.find("The window manager, openbox, on " + desktop.display() + " still runs.\n");
    ASSERT_NE(manager, std::string::npos) << report;
    // the viewer's, its main thread's first
    EXPECT_LT(report.find("Its threads' stacks, as gdb reads them:\nThread 1 "), manager) << report;
    EXPECT_THAT(report.substr(manager), testing::HasSubstr("g_main_loop_run")) << "no stack of openbox's";
}

} // namespace
