// The command line goes whole to GLUT: whatever it holds, the program's own code does the same,
// and only GLUT acts on the options it knows.

#include <gtest/gtest.h>

#include "expected_calls.h"
#include "shown_viewer.h"
#include "xserver.h"

using namespace harness;
using namespace tools;

namespace {

struct ArgumentsCase {
    const char *name;
    std::vector<std::string> arguments; // after the program's name
    std::vector<std::string> left;      // what GLUT leaves of them
    int x, y;                           // where the window then appears
};

void PrintTo(const ArgumentsCase &c, std::ostream *out)
{
    *out << c.name;
}

// stands for the tests' own server, which is started only once a test runs
const std::string our_server = "<our server>";

class Arguments : public ::testing::TestWithParam<ArgumentsCase> {};

std::vector<std::string> many_arguments(int count)
{
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back("argument-" + std::to_string(i));
    return arguments;
}

TEST_P(Arguments, GoWholeToGlutAndChangeNothingInTheProgram)
{
    ArgumentsCase c = GetParam();
    for (auto *list : {&c.arguments, &c.left})
        for (auto &a : *list)
            if (a == our_server)
                a = shared_server().display();
    Viewer viewer(Launch{.arguments = c.arguments});
    XClient x(shared_server().display());
    const Window window = viewer.window();
    const Trace trace = viewer.wait_for_first_frame();

    std::vector<std::string> handed{viewer_path()}, left{viewer_path()};
    handed.insert(handed.end(), c.arguments.begin(), c.arguments.end());
    left.insert(left.end(), c.left.begin(), c.left.end());
    ASSERT_GE(trace.size(), 2U);
    EXPECT_EQ(trace.lines()[0], handed_to_glut_init(handed)) << "the program handed GLUT its command line changed";
    EXPECT_EQ(trace.lines()[1], left_by_glut_init(left)) << "GLUT took other arguments than expected";
    EXPECT_EQ(through_first_frame(trace, 2), expected_start_after_glut_init()) << trace.text();

    const auto g = geometry(x, window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors(), "");
}

// What GLUT (freeglut 3.4) makes of each command line:
// - it takes out -display NAME, -geometry WxH+X+Y, -sync, -gldebug, -direct, -indirect and
//   -iconic, and leaves every other argument where it was;
// - -geometry places the window, but its size yields to the program's own 640 by 480, which
//   is asked for after glutInit;
// - -sync makes every X request synchronous and -gldebug checks for OpenGL errors after each
//   frame (none is reported);
// - with no position asked for, the window is created at (-1, -1) for a window manager to
//   place, and there is none on the tests' server.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Arguments,
    ::testing::Values(
        ArgumentsCase{"None", {}, {}, -1, -1},
        ArgumentsCase{
            "GlutsOwnOptions", {"-display", our_server, "-sync", "-gldebug", "-geometry", "320x200+10+20"}, {}, 10, 20},
        ArgumentsCase{"UnknownToGlut",
                      {"--verbose", "hello world", "-x", "", "\xff\xfe\x80 is not UTF-8"},
                      {"--verbose", "hello world", "-x", "", "\xff\xfe\x80 is not UTF-8"},
                      -1,
                      -1},
        ArgumentsCase{"Mixed", {"first", "-geometry", "+30+40", "\xc3\x28"}, {"first", "\xc3\x28"}, 30, 40},
        // a geometry that X cannot parse is ignored
        ArgumentsCase{"GeometryGarbage", {"-geometry", "garbage"}, {}, -1, -1},
        ArgumentsCase{"TenThousand", many_arguments(10'000), many_arguments(10'000), -1, -1},
        // Linux refuses a single argument of 128 KiB or more when it starts a program, so this
        // is the longest one there can be.
        ArgumentsCase{
            "LongestPossible", {std::string(128 * 1024 - 1, 'a')}, {std::string(128 * 1024 - 1, 'a')}, -1, -1}),
    ::testing::PrintToStringParamName());

struct RefusedCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string message; // freeglut's
};

void PrintTo(const RefusedCase &c, std::ostream *out)
{
    *out << c.name;
}

class RefusedArguments : public ::testing::TestWithParam<RefusedCase> {};

// An option of GLUT's without its value: GLUT says so and ends the process, before the program
// has made its window or registered its shut-down hook.
TEST_P(RefusedArguments, EndTheProcessThroughGlut)
{
    Viewer viewer(Launch{.arguments = GetParam().arguments});
    const Ending ending = viewer.wait_for_end();
    EXPECT_TRUE(ending.exited) << "killed by signal " << ending.signal;
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(viewer.trace().size(), 1U) << viewer.trace().text();
    EXPECT_EQ(viewer.output(), "");
    EXPECT_EQ(viewer.errors(), "freeglut (" + viewer_path() + "): " + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    MissingValues, RefusedArguments,
    ::testing::Values(
        RefusedCase{"Geometry", {"-geometry"}, "-geometry parameter must be followed by window geometry settings"},
        RefusedCase{"Display", {"-display"}, "-display parameter must be followed by display name"},
        RefusedCase{
            "DisplayAfterOthers", {"one", "two", "-display"}, "-display parameter must be followed by display name"}),
    ::testing::PrintToStringParamName());

} // namespace
