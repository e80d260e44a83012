// The page (cmake --preset web) as Lighthouse audits it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines.h"
#include "files.h"
#include "page_cases.h"
#include "subprocess.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using namespace harness;
using namespace tools;

namespace {

// Lighthouse, the web's auditor, as scripts/setup audit installs it, run with this machine's
// Node against the page: as a desktop's browser sees it, and as a phone's (its default). Its
// scores of accessibility, best practices and SEO are held at full marks. Its performance score
// depends on how busy the machine is, so it is a figure of the report here, and a goal of the
// benchmarks; that there is a score at all says the page paints something that counts.
struct Audit {
    const char *name;
    std::vector<std::string> options; // Lighthouse's
};
void PrintTo(const Audit &audit, std::ostream *out)
{
    *out << audit.name;
}

class Lighthouse : public testing::TestWithParam<Audit> {};

TEST_P(Lighthouse, GivesThePageFullMarksInAccessibilityBestPracticesAndSEO)
{
    SKIP_WITHOUT(Engine::chromium);
    const std::string lighthouse = LIGHTHOUSE;
    if (!std::filesystem::exists(lighthouse))
        GTEST_SKIP() << "no " << lighthouse << ": scripts/setup audit installs Lighthouse";
    if (!find_on_path("node"))
        GTEST_SKIP() << "no node here: scripts/setup audit installs it";
    // the harness's Chromium, as every page case has it, which Lighthouse drives through its
    // DevTools port, in a tab of its own
    const std::unique_ptr<OpenPage> page = open_page(Engine::chromium, page_folder, {.debugging_port = true});
    TempDir temporary;
    std::vector<std::string> command = {"node",
                                        lighthouse,
                                        page->url(),
                                        "--port=" + std::to_string(page->debugging_port()),
                                        "--hostname=127.0.0.1",
                                        "--output=json",
                                        "--output-path=stdout",
                                        "--quiet"};
    command.insert(command.end(), GetParam().options.begin(), GetParam().options.end());
    const Streams run = command_streams(command, {{"TMPDIR", temporary.path("")}, {"LD_PRELOAD", std::nullopt}},
                                        patient(std::chrono::seconds(240)));
    const Json report = Json::parse(run.out);
    ASSERT_FALSE(report.contains("runtimeError")) << report["runtimeError"].dump();
    for (const char *category : {"accessibility", "best-practices", "seo"}) {
        std::string short_of;
        for (const Json &reference : report["categories"][category]["auditRefs"])
            if (const Json &audit = report["audits"][reference["id"].get<std::string>()];
                reference["weight"] > 0 && audit["score"].is_number() && audit["score"] < 1)
                short_of += "\n  " + audit["id"].get<std::string>() + " (" + audit["score"].dump() +
                            "): " + audit["title"].get<std::string>();
        EXPECT_EQ(report["categories"][category]["score"], 1) << category << " is short of full marks in:" << short_of;
    }
    const Json &performance = report["categories"]["performance"]["score"];
    EXPECT_TRUE(performance.is_number()) << "no performance score: "
                                         << report["audits"]["largest-contentful-paint"].value("errorMessage", "");
    RecordProperty("lighthouse_performance", performance.dump());
    RecordProperty("total_blocking_time_ms", report["audits"]["total-blocking-time"]["numericValue"].dump());
}

INSTANTIATE_TEST_SUITE_P(Audits, Lighthouse,
                         testing::Values(Audit{"OnADesktop", {"--preset=desktop"}}, Audit{"OnAPhone", {}}),
                         [](const testing::TestParamInfo<Audit> &audit) { return std::string(audit.param.name); });

} // namespace
