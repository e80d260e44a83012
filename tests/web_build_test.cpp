// The page's build (cmake --preset web): the page's WebAssembly draws through the page's own
// OpenGL alone, and a program that asks for more OpenGL than it has is refused by name at the
// build, not found later by a wrong frame, or, where the build cannot see it, stopped by name
// as it draws.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines.h"
#include "files.h"
#include "patience.h"
#include "process.h"

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>

using namespace tools;

namespace {

const std::string web_build = WEB_BUILD;

// The names of a page's imports, from its script's table of them ({"a":_glClear,...} or
// {a:_glClear,...}), without Emscripten's leading underscore.
std::set<std::string> imports_of(const std::string &script)
{
    const std::string text = read_file(script);
    std::smatch table;
    if (!std::regex_search(text, table, std::regex(R"((asmLibraryArg|wasmImports) *= *\{([^}]*)\})")))
        ADD_FAILURE() << script << " has no table of its WebAssembly's imports that this can read";
    std::set<std::string> names;
    const std::string entries = table[2];
    const std::regex entry(R"(:_?(\w+))");
    for (auto it = std::sregex_iterator(entries.begin(), entries.end(), entry); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

TEST(PageBuild, DrawsThroughThePagesOwnOpenGLWithNoMoreOfWebGLThanItNeeds)
{
    const std::string script = web_build + "/index.js";
    if (!std::filesystem::exists(script))
        GTEST_SKIP() << "no " << script << ": scripts/setup web && scripts/build web builds it";
    std::set<std::string> opengl;
    for (const std::string &name : imports_of(script))
        if (std::regex_match(name, std::regex("(emscripten_)?gl[A-Z]\\w*")))
            opengl.insert(name);
    // what web/opengl.c draws with, by the names Emscripten gives WebGL's calls beside OpenGL's
    const std::set<std::string> layer = {"emscripten_glAttachShader",
                                         "emscripten_glBindAttribLocation",
                                         "emscripten_glBindBuffer",
                                         "emscripten_glBufferData",
                                         "emscripten_glClear",
                                         "emscripten_glCompileShader",
                                         "emscripten_glCreateProgram",
                                         "emscripten_glCreateShader",
                                         "emscripten_glDrawArrays",
                                         "emscripten_glEnable",
                                         "emscripten_glEnableVertexAttribArray",
                                         "emscripten_glGenBuffers",
                                         "emscripten_glGetProgramiv",
                                         "emscripten_glLinkProgram",
                                         "emscripten_glShaderSource",
                                         "emscripten_glUseProgram",
                                         "emscripten_glVertexAttribPointer",
                                         "emscripten_glViewport"};
    EXPECT_EQ(opengl, layer) << "the page's WebAssembly imports other OpenGL or WebGL calls than web/opengl.c draws "
                                "with: each OpenGL call of the program's goes through that layer";
}

// A program of tests/programs/asks_for_more.cpp, and what its build must say.
struct Refusal {
    const char *name;
    const char *target, *page;
    const char *says;
};
void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

// A target of the web build's, built as the web preset builds, in its environment, without the
// preload that the sanitizers' cases run under, which Emscripten's own tools would take in too:
// how it ended, and what it said, as one line, for CMake wraps its messages. Emscripten's
// temporary files go in a folder of the case's, which goes with it however it ends: a compiler
// stopped by a Ctrl+C leaves them.
std::pair<Ending, std::string> build(const std::string &target)
{
    const TempDir temporary;
    Process build(
        Command{.program = "cmake",
                .arguments = {"-E", "chdir", SOURCE, "cmake", "--build", "--preset", "web", "--target", target},
                .environment = {{"LD_PRELOAD", std::nullopt}, {"TMPDIR", temporary.path("")}}});
    const Ending ending = build.wait_for_end(patient(std::chrono::seconds(180)));
    return {ending, std::regex_replace(build.output() + build.errors(), std::regex(R"(\s+)"), " ")};
}

class PageBuildOf : public testing::TestWithParam<Refusal> {};

TEST_P(PageBuildOf, AProgramThatAsksForMoreOpenGLFailsNamingTheCall)
{
    const Refusal &refusal = GetParam();
    if (!std::filesystem::exists(web_build + "/CMakeCache.txt"))
        GTEST_SKIP() << "no " << web_build << ": scripts/setup web && scripts/build web configures it";
    // a page left by an earlier build would hide the refusal
    for (const char *suffix : {".html", ".js", ".wasm", ".wasm.js"})
        std::filesystem::remove(web_build + "/" + refusal.page + suffix);
    const auto [ending, output] = build(refusal.target);
    EXPECT_FALSE(ending.exited && ending.status == 0) << "the build of " << refusal.target << " passed; its output:\n"
                                                      << output;
    EXPECT_THAT(output, testing::HasSubstr(refusal.says))
        << "the build of " << refusal.target << " " << describe(ending);
    EXPECT_FALSE(std::filesystem::exists(web_build + "/" + refusal.page + ".html"))
        << "the refused build left its page";
}

INSTANTIATE_TEST_SUITE_P(Refusals, PageBuildOf,
                         testing::Values(Refusal{"WebGLsLineWidth", "viewer_web_asks_for_line_width",
                                                 "asks-for-line-width", "the program calls glLineWidth of WebGL's"},
                                         Refusal{"OpenGL1sColour", "viewer_web_asks_for_colour", "asks-for-colour",
                                                 "undefined symbol: glColor3f"}),
                         [](const testing::TestParamInfo<Refusal> &refusal) {
                             return std::string(refusal.param.name);
                         });

// A program that asks for more OpenGL than the page's has, in a call that the build cannot
// see, stops as it draws: the page says which call, and the whole of its value, in place of the
// picture. The layer is the same in every engine: Chromium shows it.
struct Stop {
    const char *name;
    const char *target, *page;
    const char *says;
};

void PrintTo(const Stop &stop, std::ostream *out)
{
    *out << stop.name;
}

class PageOf : public testing::TestWithParam<Stop> {};

TEST_P(PageOf, AProgramThatAsksForMoreAsItDrawsStopsNamingTheCall)
{
    const Stop &stop = GetParam();
    if (!std::filesystem::exists(web_build + "/CMakeCache.txt"))
        GTEST_SKIP() << "no " << web_build << ": scripts/setup web && scripts/build web configures it";
    if (const std::string missing = missing_for(Engine::chromium); !missing.empty())
        GTEST_SKIP() << "Chromium cannot run: " << missing;
    const auto [ending, output] = build(stop.target);
    ASSERT_TRUE(ending.exited && ending.status == 0)
        << "the build of " << stop.target << " " << describe(ending) << "; its output:\n"
        << output;
    // the program's page as a site's index, beside the window's files
    const TempDir site;
    std::filesystem::copy_file(web_build + "/" + stop.page + ".html", site.path("index.html"));
    for (const std::string &file : {std::string(stop.page) + ".js", std::string(stop.page) + ".wasm.js",
                                    std::string("page.js"), std::string("page.css"), std::string("icon.png")})
        std::filesystem::copy_file(std::filesystem::path(web_build) / file, site.path(file));
    const std::unique_ptr<OpenPage> page =
        open_page(Engine::chromium, site.path(""), {.console_errors_end_waits = false});
    page->wait_for("!message.hidden");
    EXPECT_THAT(page->evaluate("message.textContent").get<std::string>(), testing::HasSubstr(stop.says));
}

INSTANTIATE_TEST_SUITE_P(
    Draws, PageOf,
    testing::Values(Stop{"Lighting", "viewer_web_asks_for_lighting", "asks-for-lighting",
                         "The program stopped: the page's OpenGL has no glEnable(0x0b50)"},
                    Stop{"AVertexOutsideBeginAndEnd", "viewer_web_asks_for_loose_vertex", "asks-for-loose-vertex",
                         "The program stopped: the page's OpenGL draws no vertex outside glBegin and glEnd"}),
    [](const testing::TestParamInfo<Stop> &stop) { return std::string(stop.param.name); });

} // namespace
