// The executable carries the hardening that Debian gives its packages, as readelf reads it.

#include <gtest/gtest.h>

#include "viewer.h"

#include <regex>

using namespace harness;

namespace {

std::string readelf(const std::string &option)
{
    return command_output({"readelf", "--wide", option, viewer_path()}, patience);
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

TEST(Hardening, PositionIndependentExecutable)
{
    EXPECT_TRUE(contains(readelf("--file-header"), "DYN (Position-Independent Executable file)"))
        << readelf("--file-header");
}

TEST(Hardening, FullRelro)
{
    EXPECT_TRUE(contains(readelf("--program-headers"), "GNU_RELRO"));
    const std::string dynamic = readelf("--dynamic");
    EXPECT_TRUE(contains(dynamic, "BIND_NOW")) << "relocations are bound at start, then made read-only:\n" << dynamic;
}

// The program has no local array or buffer for the protector to guard, so no function of it
// calls __stack_chk_fail; what can be shown is that it was compiled with the protector on.
TEST(Hardening, StackProtector)
{
    const std::string recorded = readelf("--string-dump=.GCC.command.line");
    EXPECT_TRUE(contains(recorded, "-fstack-protector-strong")) << recorded;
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
        EXPECT_TRUE(contains(entry, "-D_FORTIFY_SOURCE=2")) << entry;
        // any level of optimisation serves: -O1 to -O3, -Os, -Oz, -Og, -Ofast
        EXPECT_TRUE(std::regex_search(entry, std::regex(" -O([1-3sgz]|fast)? "))) << "not optimised: " << entry;
    }
}

} // namespace
