// The harness's own browsers (tools/engines.h): a page that fails fails the
// test's wait at once in every engine, and a browser leaves nothing in the temporary directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines.h"
#include "files.h"
#include "page_cases.h"
#include "patience.h"
#include "subprocess.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace harness;
using namespace tools;

namespace {

// The harness's own case, in each engine: a page that fails fails the test's wait at once,
// with what it said.
class BrowserOf : public testing::TestWithParam<Engine> {};

TEST_P(BrowserOf, APageThatThrowsFailsTheWaitAtOnceWithWhatItSaid)
{
    if (const std::string missing = missing_for(GetParam()); !missing.empty())
        GTEST_SKIP() << engine_name(GetParam()) << " cannot run: " << missing;
    TempDir folder;
    write_file(folder.path("index.html"),
               "<!doctype html><html><head><title>broken</title></head><body><canvas></canvas>"
               "<script>setTimeout(() => { throw new Error('no program'); });</script></body></html>");
    const auto began = std::chrono::steady_clock::now();
    try {
        // it fails as the test waits, in every engine
        const std::unique_ptr<OpenPage> page = open_page(GetParam(), folder.path(""));
        page->wait_for("false");
        ADD_FAILURE() << "a page that threw was waited on to the end";
    } catch (const std::exception &e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("no program"));
    }
    // A wait that the error did not end would have run its whole patience. The bound leaves the
    // browser's start, which it takes in, the other half: under load, Firefox's took 14 s.
    EXPECT_LT(std::chrono::steady_clock::now() - began, patience / 2)
        << "the wait went on after the page's error, rather than failing at once";
}

INSTANTIATE_TEST_SUITE_P(Harness, BrowserOf, testing::ValuesIn(engines()), engine_case_name);

// what Chromium has made in the temporary directory: the folders it names after itself
std::set<std::string> chromiums_folders()
{
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (const std::string name = entry.path().filename(); name.rfind("org.chromium.", 0) == 0)
            found.insert(name);
    return found;
}

// The harness's own case: a browser, killed as every test's browser is at its end, leaves
// nothing in the temporary directory, which is the user's, or CI's to check.
TEST(Browser, LeavesNothingInTheTemporaryDirectoryOnceKilled)
{
    if (!find_on_path("chromium"))
        GTEST_SKIP() << "no chromium here: scripts/setup web installs it";
    const std::set<std::string> before = chromiums_folders();
    TempDir folder;
    write_file(folder.path("index.html"), "<!doctype html><html><head><title>empty</title></head></html>");
    // what it makes at its start is made by the time the page has loaded
    open_page(Engine::chromium, folder.path(""))->browser_version();
    const std::set<std::string> after = chromiums_folders();
    std::vector<std::string> left;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
    EXPECT_EQ(left, std::vector<std::string>{})
        << "what the browser left in " << std::filesystem::temp_directory_path().string();
}

} // namespace
