// The page (cmake --preset web) in each browser engine, when it cannot run the program: without
// WebGL, without its script or its WebAssembly's, with its WebAssembly's cut short, opened from
// its file without its WebAssembly's, and under a site's policy that forbids WebAssembly.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines.h"
#include "files.h"
#include "page_cases.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace harness;
using namespace tools;

namespace {

// What the page does when it cannot run the program: it says so where the window's picture
// would be, and once in the console, and then does nothing more, however its grip is dragged.
struct Failure {
    const char *name;
    PageOptions options;
    const char *file; // which of the program's files is served wrong, if any: ".js", or ".wasm.js"
    enum { missing, cut_short } served;
    const char *said; // what the page's message says, in part, after the file's name if one is
};

const Failure failures[] = {
    {"WithoutWebGL", {.webgl = false}, "", Failure::missing, "gave the page no WebGL context"},
    {"WithoutItsScript", {}, ".js", Failure::missing, ""},
    {"WithoutItsWebAssembly",
     {},
     ".wasm.js",
     Failure::missing,
     ": it did not load. Reload the page; if this goes on, the server is missing the file"},
    {"WithItsWebAssemblyCutShort", {}, ".wasm.js", Failure::cut_short, ": it holds no program"},
    {"OpenedFromItsFileWithoutItsWebAssembly",
     {.from_file = true},
     ".wasm.js",
     Failure::missing,
     ": it did not load. Reload the page; if this goes on, the page's folder is missing the file"},
    // served by nginx with the docs' lines, but under a policy that forbids WebAssembly
    {"UnderAPolicyWithoutWebAssembly",
     {.policy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'"},
     "",
     Failure::missing,
     "Content Security Policy does not let the page run its program"},
};

void PrintTo(const Failure &failure, std::ostream *out)
{
    *out << failure.name;
}

class PageThatCannotRun : public testing::TestWithParam<std::tuple<Engine, Failure>> {};

TEST_P(PageThatCannotRun, SaysWhyWhereTheWindowWouldBeAndOnceInTheConsole)
{
    const auto &[engine, failure] = GetParam();
    SKIP_WITHOUT(engine);
    TempDir folder;
    const std::string kind = failure.file;
    const std::string wrong = kind.empty()         ? ""
                              : kind == ".wasm.js" ? page_file_like("index.wasm.", ".js")
                                                   : page_file_like("index.", kind);
    ASSERT_EQ(wrong.empty(), kind.empty()) << "the page names no file of its program's of the kind " << kind;
    for (const std::string &file : page_files())
        if (file != wrong) {
            std::filesystem::copy_file(page_file(file), folder.path(file));
        } else if (failure.served == Failure::cut_short) {
            const std::string whole = read_file(page_file(file));
            write_file(folder.path(file), whole.substr(0, whole.size() / 2));
        }
    PageOptions options = failure.options;
    options.console_errors_end_waits = false;
    const std::unique_ptr<OpenPage> page = open_page(engine, folder.path(""), options);
    RecordProperty("browser", page->browser_version());

    page->wait_for("!message.hidden");
    const std::string said = page->evaluate("message.textContent");
    EXPECT_THAT(said, testing::HasSubstr(wrong.empty()                        ? std::string(failure.said)
                                         : std::string(failure.file) == ".js" ? "could not load its program, " + wrong
                                                                              : wrong + failure.said));
    // a browser's own reason, in brackets, is not left with two stops, nor is any sentence
    EXPECT_THAT(said, testing::Not(testing::ContainsRegex("[.!?]\\)")));
    EXPECT_THAT(said, testing::Not(testing::ContainsRegex("[.!?] ?[.!?]")));
    EXPECT_EQ(page->evaluate("[viewer.state, canvas.hidden]"), Json({"failed", true}));
    EXPECT_THAT(page->evaluate("title.textContent").get<std::string>(), testing::Not(testing::IsEmpty()))
        << "the title bar is an empty strip";
    const Json at = page->evaluate("(() => { const r = grip.getBoundingClientRect(); return [r.x + r.width / 2, "
                                   "r.y + r.height / 2]; })()");
    page->drag(at[0], at[1], at[0].get<double>() + 50, at[1].get<double>() + 50);
    // the page's own words, once, and nothing thrown, before the drag or after it (a throw
    // would have failed the waits)
    const std::vector<std::string> console = page->console();
    EXPECT_EQ(std::count(console.begin(), console.end(), "error: " + said), 1) << testing::PrintToString(console);
    EXPECT_THAT(console, testing::Not(testing::Contains(testing::StartsWith("exception:"))));
}

INSTANTIATE_TEST_SUITE_P(Failures, PageThatCannotRun,
                         testing::Combine(testing::ValuesIn(engines()), testing::ValuesIn(failures)),
                         [](const testing::TestParamInfo<std::tuple<Engine, Failure>> &failure) {
                             return engine_name(std::get<0>(failure.param)) + std::get<1>(failure.param).name;
                         });

} // namespace
