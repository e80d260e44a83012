// The executable carries the hardening that Debian gives its packages, as readelf reads it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "viewer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>

using namespace harness;
using namespace tools;

namespace {

std::string readelf(const std::string &option)
{
    return command_output({"readelf", "--wide", option, viewer_path()}, patience);
}

TEST(Hardening, PositionIndependentExecutable)
{
    EXPECT_THAT(readelf("--file-header"), testing::HasSubstr("DYN (Position-Independent Executable file)"));
}

TEST(Hardening, FullRelro)
{
    EXPECT_THAT(readelf("--program-headers"), testing::HasSubstr("GNU_RELRO"));
    const std::string dynamic = readelf("--dynamic");
    EXPECT_THAT(dynamic, testing::HasSubstr("BIND_NOW")) << "relocations are bound at start, then made read-only";
}

// The program has no local array or buffer for the protector to guard, so no function of it
// calls __stack_chk_fail; what can be shown is that it was compiled with the protector on.
TEST(Hardening, StackProtector)
{
    const std::string recorded = readelf("--string-dump=.GCC.command.line");
    EXPECT_THAT(recorded, testing::HasSubstr("-fstack-protector-strong"));
}

// Nor does it make a library call that fortification would replace, and the executable does
// not record macros: the build's own record shows that every source of the program is compiled
// with fortification, and optimised, as fortification needs. A Debug build is neither, as it
// should not be: it is for a debugger, not for users.
TEST(Hardening, FortifiedLibraryCalls)
{
    const std::string build_type = BUILD_TYPE;
    if (build_type != "Release" && build_type != "RelWithDebInfo" && build_type != "MinSizeRel")
        GTEST_SKIP() << "a " << (build_type.empty() ? "build of no type" : build_type + " build")
                     << " is not optimised, and fortification needs -O1 or more: the Release, RelWithDebInfo and "
                        "MinSizeRel builds are fortified";
    const auto commands = nlohmann::json::parse(read_file(COMPILE_COMMANDS));
    for (const char *source : {"src/main.cpp", "src/view.cpp"}) {
        const std::string file = std::string(PROJECT_SOURCE) + "/" + source;
        const auto entry = std::find_if(commands.begin(), commands.end(),
                                        [&](const nlohmann::json &e) { return e.value("file", "") == file; });
        ASSERT_NE(entry, commands.end()) << source << " is not in " << COMPILE_COMMANDS;
        const std::string command = entry->value("command", "");
        EXPECT_THAT(command, testing::HasSubstr("-D_FORTIFY_SOURCE=2"));
        // any level of optimisation serves: -O1 to -O3, -Os, -Oz, -Og, -Ofast
        EXPECT_TRUE(std::regex_search(command, std::regex(" -O([1-3sgz]|fast)? "))) << "not optimised: " << command;
    }
}

} // namespace
