// The executable carries the hardening that Debian gives its packages, as readelf reads it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "viewer.h"

#include <regex>

using namespace harness;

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
// with fortification, and optimised, as fortification needs.
TEST(Hardening, FortifiedLibraryCalls)
{
    const std::string commands = read_file(COMPILE_COMMANDS);
    for (const char *source : {"src/main.cpp", "src/view.cpp"}) {
        const auto at = commands.find(std::string("\"file\": \"") + PROJECT_SOURCE + "/" + source);
        ASSERT_NE(at, std::string::npos) << source << " is not in " << COMPILE_COMMANDS;
        const auto begin = commands.rfind('{', at), end = commands.find('}', at);
        const std::string entry = commands.substr(begin, end - begin);
        EXPECT_THAT(entry, testing::HasSubstr("-D_FORTIFY_SOURCE=2"));
        // any level of optimisation serves: -O1 to -O3, -Os, -Oz, -Og, -Ofast
        EXPECT_TRUE(std::regex_search(entry, std::regex(" -O([1-3sgz]|fast)? "))) << "not optimised: " << entry;
    }
}

} // namespace
