// The suppressions of the libraries' leaks hide no leak of the program's or the harness's own:
// a program that brings up GLUT and OpenGL as the viewer does and then leaks one block of its
// own is reported, with that block and nothing else, under the same suppressions as the viewer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "viewer.h"
#include "xserver.h"

using namespace harness;
using namespace tools;

namespace {

#ifdef VIEWER_SANITIZED
// LeakSanitizer, with the suppressions that the test preset hands every test (LSAN_OPTIONS)
TEST(Suppressions, LeaveALeakOfTheProgramsOwnReported)
{
    Process leaker(Command{.program = LEAKER, .display = shared_server().display()});
    const Ending ending = leaker.wait_for_end();
    const std::string report = leaker.errors();
    EXPECT_FALSE(ending.exited && ending.status == 0) << "the leaker " << describe(ending) << "\n" << report;
    EXPECT_THAT(report, testing::HasSubstr("leak_on_purpose"));
    EXPECT_THAT(report, testing::HasSubstr("SUMMARY: AddressSanitizer: 4096 byte(s) leaked in 1 allocation(s)."))
        << "only the leaker's own block may be reported";
}
#else
// valgrind's memcheck, as memcheck_test runs the viewer under it
TEST(Suppressions, LeaveALeakOfTheProgramsOwnReported)
{
    TempDir files;
    const std::string log = files.path("memcheck.log");
    Process leaker(Command{.program = LEAKER, .display = shared_server().display(), .wrapper = memcheck(log)});
    const Ending ending = leaker.wait_for_end();
    const std::string report = read_file(log);
    EXPECT_TRUE(ending.exited && ending.status == 99)
        << "99 is memcheck's status for errors; the leaker " << describe(ending) << "\n"
        << report;
    EXPECT_THAT(report, testing::HasSubstr("leak_on_purpose"));
    EXPECT_THAT(report, testing::HasSubstr("definitely lost: 4,096 bytes in 1 blocks"))
        << "only the leaker's own block may be lost";
}
#endif

} // namespace
