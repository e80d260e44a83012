// The page as a site serves it, in each browser engine: by Debian's nginx with the lines that
// docs/web.md gives a site (web/nginx.conf), under the strictest Content Security Policy that
// lets a page run WebAssembly and under a plainer one; with a query on its address and its
// files; after a new version of its files has replaced the one a browser has seen; and with
// JavaScript off. What it says under a policy that forbids WebAssembly is in
// page_failure_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engines.h"
#include "files.h"
#include "judge.h"
#include "page_cases.h"
#include "shown_viewer.h"
#include "subprocess.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace harness;
using namespace tools;
using namespace std::chrono_literals;

namespace {

// Every violation of the site's policy that the page reports, as "DIRECTIVE BLOCKED": run before
// the page's own script, which a test's script is, whatever the policy.
const char *const violations_recorder =
    "window.violations = []; document.addEventListener('securitypolicyviolation', "
    "(event) => violations.push(`${event.violatedDirective} ${event.blockedURI}`));";

// the page's files in a folder of the case's own, for it to change
void copy_page(const TempDir &into)
{
    for (const std::string &file : page_files())
        std::filesystem::copy_file(page_file(file), into.path(file));
}

// The docs' lines, as a site with them (`policy`, or the lines' own where it is "") sends the
// page's files, asked of such a site straight: the markup and the icon asked for again at each
// visit; every other file that the page names named by the hash of its content and kept for
// good; all under the same policy; and each compressible answer saying that it depends on
// Accept-Encoding. (The page itself may not fetch under the strictest policy.)
void expect_the_lines_headers(OpenPage &page, const std::string &policy)
{
    const std::unique_ptr<Nginx> site = start_nginx(page_folder, policy);
    const Answer markup = ask(*site, "index.html");
    ASSERT_EQ(markup.status, 200u);
    EXPECT_THAT(markup.headers,
                testing::Contains(testing::Pair("content-security-policy",
                                                testing::HasSubstr(policy.empty() ? "default-src 'none'" : policy))));
    EXPECT_THAT(markup.headers, testing::IsSupersetOf({testing::Pair("cache-control", "no-cache"),
                                                       testing::Pair("vary", "Accept-Encoding")}));
    const auto sent = markup.headers.find("content-security-policy");
    const std::string sent_policy = sent == markup.headers.end() ? "" : sent->second;
    // each file the page names, as the browser has the page (but the console's recorder that
    // WebKit's driver adds to a copy of it)
    const std::vector<std::string> named = page.evaluate(
        "[...document.querySelectorAll('script[src], link[href]')].map((element) => element.getAttribute('src') ?? "
        "element.getAttribute('href')).filter((name) => name !== 'console-recorder.js')");
    static const std::regex hashed("([a-z.]+)\\.([0-9a-f]{8})\\.(js|css)");
    std::set<std::string> kinds;
    for (const std::string &name : std::set<std::string>(named.begin(), named.end())) {
        SCOPED_TRACE(name);
        const Answer file = ask(*site, name);
        EXPECT_EQ(file.status, 200u);
        EXPECT_THAT(file.headers, testing::Contains(testing::Pair("content-security-policy", sent_policy)));
        if (name == "icon.png") {
            EXPECT_THAT(file.headers, testing::Contains(testing::Pair("cache-control", "no-cache")));
            continue;
        }
        std::smatch parts;
        if (!std::regex_match(name, parts, hashed)) {
            ADD_FAILURE() << "the markup names " << name << ", which is not named by the hash of its content";
            continue;
        }
        kinds.insert(parts[1].str() + "." + parts[3].str());
        const std::string sha256 = command_output({"sha256sum", page_file(name)}, patience).substr(0, 64);
        EXPECT_EQ(parts[2], sha256.substr(0, 8))
            << "its name's hash is not that of its content, whose SHA-256 is " << sha256;
        EXPECT_THAT(file.headers,
                    testing::IsSupersetOf({testing::Pair("cache-control", "public, max-age=31536000, immutable"),
                                           testing::Pair("vary", "Accept-Encoding")}));
    }
    EXPECT_THAT(kinds, testing::ElementsAre("index.js", "index.wasm.js", "page.css", "page.js"))
        << "the files that the markup names by their hashes";
}

class SitePage : public testing::TestWithParam<Engine> {
protected:
    void SetUp() override { SKIP_WITHOUT(GetParam()); }

    // Served under `policy` ("" for the one the docs' lines give), the page draws the teapot as
    // the desktop's window does, sent the lines' headers, and says nothing in its console, nor
    // reports a violation of the policy.
    void draws_under(const std::string &policy)
    {
        const std::unique_ptr<OpenPage> page =
            open_page(GetParam(), page_folder, {.before_scripts = violations_recorder, .policy = policy});
        RecordProperty("browser", page->browser_version());
        const Image picture = page->settled_picture("canvas");
        ShownViewer desktop;
        EXPECT_TRUE(same_lines(picture, desktop.image()));
        // the WebAssembly, in its script, was asked for once, and came compressed, from its
        // gzipped copy (asked before the files are fetched again below)
        const std::string code = page_file_like("index.wasm.", ".js");
        const std::vector<std::string> requested = page->requested();
        const auto asked = std::count(requested.begin(), requested.end(), std::string(1, '/').append(code));
        RecordProperty("wasm_requests", std::to_string(asked));
        EXPECT_EQ(asked, 1) << "the server was asked for:\n" << testing::PrintToString(requested);
        EXPECT_EQ(page->evaluate("performance.getEntriesByType('resource').some((entry) => entry.name.endsWith('" +
                                 code + "') && entry.encodedBodySize < entry.decodedBodySize)"),
                  true)
            << "the WebAssembly came uncompressed";
        expect_the_lines_headers(*page, policy);
        EXPECT_EQ(page->evaluate("violations"), Json::array()) << "the page broke the site's policy";
        EXPECT_EQ(page->console(), std::vector<std::string>{});
    }
};

// the strictest policy that lets a page run WebAssembly, as the docs' lines give it
TEST_P(SitePage, DrawsTheTeapotWithNothingInItsConsoleUnderAStrictPolicy)
{
    draws_under("");
}

// every kind of file from the site alone
TEST_P(SitePage, DrawsTheTeapotWithNothingInItsConsoleUnderASelfPolicy)
{
    draws_under("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'");
}

// A query on the page's address, and on each file it names, as a site adds one to make a
// browser fetch a file anew, changes nothing: the page finds its program by what its markup
// names, not by the name of its script.
TEST_P(SitePage, RunsWithAQueryOnItsAddressAndOnEachOfItsFiles)
{
    const TempDir site;
    copy_page(site);
    std::string markup = read_file(site.path("index.html"));
    for (const std::string &file : page_files())
        for (std::size_t at = markup.find("=\"" + file + "\""); at != std::string::npos;
             at = markup.find("=\"" + file + "\"", at + 1))
            markup.insert(at + 2 + file.size(), "?v=2");
    ASSERT_THAT(markup, testing::HasSubstr(page_file_like("index.", ".js") + "?v=2"));
    ASSERT_THAT(markup, testing::HasSubstr(page_file_like("index.wasm.", ".js") + "?v=2"));
    write_file(site.path("index.html"), markup);
    const std::unique_ptr<OpenPage> page = open_page(GetParam(), site.path(""), {.policy = "", .query = "?v=2"});
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page->settled_picture("canvas"), desktop.image()));
    EXPECT_EQ(page->console(), std::vector<std::string>{});
}

// A hashed name that is not there, as one is for a moment in a deploy, is answered 404 and not
// kept, so that the file is fetched once it is there; asked straight of the server, since a
// browser's console has an error for a 404.
TEST(SiteLines, KeepNothingOfAMissingHashedFile)
{
    if (!std::filesystem::exists(page_file("index.html")))
        GTEST_SKIP() << "no " << page_file("index.html") << ": scripts/setup web && scripts/build web builds it";
    const auto site = start_nginx(page_folder);
    for (const std::string path : {"index.deadbeef.js", "index.wasm.deadbeef.js", "page.deadbeef.css"}) {
        SCOPED_TRACE(path);
        const Answer missing = ask(*site, path);
        EXPECT_EQ(missing.status, 404u);
        EXPECT_THAT(missing.headers, testing::Not(testing::Contains(testing::Key("cache-control"))))
            << "a missing file is given how long to keep it";
    }
    // and a file that is there, for the same lines' long life, and where it depends on
    // Accept-Encoding
    const Answer there = ask(*site, page_file_like("index.wasm.", ".js"));
    EXPECT_EQ(there.status, 200u);
    EXPECT_THAT(
        there.headers,
        testing::IsSupersetOf({testing::Pair("cache-control", "public, max-age=31536000, immutable"),
                               testing::Pair("content-encoding", "gzip"), testing::Pair("vary", "Accept-Encoding")}));
}

// The page inside another site's page, in an <iframe> of 420 by 340 CSS pixels, smaller than
// its window: of another origin's, plain and sandboxed as code playgrounds and documentation
// sites sandbox what they embed (its origin then opaque), and of its own origin, where the host
// sees into it. In each, the window fits the frame in the window's proportions, and draws the
// desktop's frame at that size.
class PageInAFrame : public SitePage {
protected:
    static constexpr int frame_width = 420, frame_height = 340;

    // A host page in a folder of its own, with the page beside it in page/, served by a server of
    // its own, which holds each frame, 420 by 340, side by side: `frames` is [id, address, sandbox].
    std::unique_ptr<OpenPage> host(const std::vector<std::array<std::string, 3>> &frames)
    {
        std::string markup = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>host</title>"
                             "<link rel=\"icon\" href=\"data:,\"></head><body style=\"margin: 0\">";
        for (const auto &[id, address, sandbox] : frames) {
            markup.append("<iframe id=\"").append(id).append("\" src=\"").append(address);
            markup.append("\" title=\"").append(id).append("\"");
            if (!sandbox.empty())
                markup.append(" sandbox=\"").append(sandbox).append("\"");
            markup.append(" width=\"").append(std::to_string(frame_width));
            markup.append("\" height=\"").append(std::to_string(frame_height));
            markup.append("\" style=\"border: 0; float: left\"></iframe>");
        }
        write_file(site.path("index.html"), markup + "</body></html>\n");
        std::filesystem::create_directory(site.path("page"));
        for (const std::string &file : page_files())
            std::filesystem::copy_file(page_file(file), site.path("page/" + file));
        // a page error of the frame's would end the waits before the pictures say what is wrong
        return open_page(GetParam(), site.path(""), {.console_errors_end_waits = false});
    }

    // The window's picture in the frame, once it shows the teapot: the box of black pixels, which
    // only the canvas has; the desktop's frame at that size, and in the window's proportions.
    void expect_the_desktops_frame_fitted(OpenPage &page, const std::string &id)
    {
        SCOPED_TRACE(id);
        std::optional<Image::Box> box;
        Image shown;
        const bool drawn = page.picture_that(
            "#" + id, "the teapot in the window's canvas",
            [&](const Image &seen) {
                box = black_box(seen);
                return box && shows_the_teapot(cut(seen, *box), Evidence::none);
            },
            shown);
        if (!drawn) {
            // kept, with what it lacks
            EXPECT_TRUE(shows_the_teapot(shown)) << "the frame did not come to show the teapot in its window's canvas "
                                                    "(its picture is the one kept) within "
                                                 << patience_text();
            return;
        }
        const Image canvas = cut(shown, *box);
        RecordProperty(id + "_canvas", std::to_string(canvas.width) + "x" + std::to_string(canvas.height));
        EXPECT_LT(canvas.width, 640) << "the window was not fitted to the frame";
        EXPECT_NEAR(canvas.width * 480.0 / 640.0, canvas.height, 1.0) << "the window lost its proportions";
        ShownViewer desktop;
        EXPECT_TRUE(same_lines(canvas, desktop.resize(canvas.width, canvas.height)));
    }

    // the box of the picture's black pixels, or nothing where none is black
    static std::optional<Image::Box> black_box(const Image &picture)
    {
        Image black{.width = picture.width, .height = picture.height, .pixels = {}};
        for (const std::uint32_t pixel : picture.pixels)
            black.pixels.push_back(pixel == tools::black ? white : tools::black);
        return black.lit_box();
    }

    static Image cut(const Image &picture, const Image::Box &box)
    {
        Image part{.width = box.right - box.left + 1, .height = box.bottom - box.top + 1, .pixels = {}};
        for (int y = box.top; y <= box.bottom; ++y)
            for (int x = box.left; x <= box.right; ++x)
                part.pixels.push_back(picture.at(x, y));
        return part;
    }

    TempDir site;
};

// The docs' policy for a page that others may sandbox: WebKit before its fix of 2026-06 matches
// 'self' with nothing in a frame whose origin is opaque, so the site names its own origin too
// (here as nginx has it, the host the browser asked).
const char *const sandboxable_policy = "default-src 'none'; script-src 'self' http://$http_host 'wasm-unsafe-eval'; "
                                       "style-src 'self' http://$http_host; img-src 'self' http://$http_host";

TEST_P(PageInAFrame, DrawsInAnotherOriginsFramePlainAndSandboxedAndInItsOwnWithoutAScrollBar)
{
    // the page from nginx with the docs' lines, of another origin than the host's server, and
    // with their policy for a page that others sandbox
    const auto elsewhere = start_nginx(page_folder), sandboxable = start_nginx(page_folder, sandboxable_policy);
    const std::unique_ptr<OpenPage> page = host({{"plain", elsewhere->url("index.html"), ""},
                                                 {"sandboxed", sandboxable->url("index.html"), "allow-scripts"},
                                                 {"own", "page/index.html", ""}});
    RecordProperty("browser", page->browser_version());
    for (const char *id : {"plain", "sandboxed", "own"})
        expect_the_desktops_frame_fitted(*page, id);
    // the frame of the host's own origin, which the host sees into, drawing as its picture
    // showed: no scroll bar either way
    const Json room = page->evaluate("(() => { const root = document.getElementById('own').contentDocument"
                                     ".documentElement; return [root.scrollWidth - root.clientWidth, "
                                     "root.scrollHeight - root.clientHeight]; })()");
    EXPECT_EQ(room, Json({0, 0})) << "the page in the frame scrolls by this much across and down";
}

// A new version of the page, put in place of the one a browser has run, runs at the browser's
// next visit: the site's lines have the markup asked for again each time, and the files it
// names have new names in a new version. The old version is a day old, as a browser without
// those lines would keep it for a share of its age without asking; the new one's window script
// says which version it is. (WebKit's driver serves a copy of the page made as it opened it,
// with its console's recorder in it, and would never see the new one.)
class RedeployedPage : public SitePage {};

TEST_P(RedeployedPage, RunsItsNewVersionAtTheNextVisit)
{
    const TempDir site;
    copy_page(site);
    write_file(site.path("elsewhere.html"),
               "<!doctype html><title>elsewhere</title><link rel=\"icon\" href=\"icon.png\">");
    for (const std::string &file : page_files())
        std::filesystem::last_write_time(site.path(file), std::filesystem::file_time_type::clock::now() - 24h);
    const std::unique_ptr<OpenPage> page = open_page(GetParam(), site.path(""), {.policy = ""});
    page->settled_picture("canvas");

    const std::string script = page_file_like("page.", ".js"), renamed = "page.00000002.js";
    write_file(site.path(renamed), read_file(site.path(script)) + "\nwindow.version = 2;\n");
    std::string markup = read_file(site.path("index.html"));
    // the markup's own reference, not a mention of the name elsewhere in it
    const std::string reference = "src=\"" + script + "\"";
    ASSERT_THAT(markup, testing::HasSubstr(reference));
    markup.replace(markup.find(reference), reference.size(), "src=\"" + renamed + "\"");
    write_file(site.path("index.html"), markup);
    // a visit: from another page of the site's, to the page again
    page->evaluate("location.href = 'elsewhere.html'");
    page->wait_for("document.title === 'elsewhere'");
    page->evaluate("location.href = 'index.html'");
    page->wait_for("typeof viewer === 'object' && viewer.state === 'running'");
    EXPECT_EQ(page->evaluate("window.version || 1"), 2)
        << "the browser ran the version it had kept: the site did not have it ask for the page again";
}

// With JavaScript off, the page says that it needs it, under the window's title, where the
// window would be, and shows no empty canvas. (Firefox's driver reads nothing of a page whose
// scripts are off, its test's own included.)
class PageWithoutJavaScript : public SitePage {};

TEST_P(PageWithoutJavaScript, SaysItNeedsItUnderTheWindowsTitle)
{
    const std::unique_ptr<OpenPage> page = open_page(GetParam(), page_folder, {.policy = "", .javascript = false});
    page->wait_for("document.readyState === 'complete'");
    EXPECT_EQ(page->evaluate("[document.title, document.getElementById('title').textContent]"),
              Json({"A basic glut example", "A basic glut example"}));
    EXPECT_EQ(page->evaluate("document.getElementById('canvas').getBoundingClientRect().height"), 0)
        << "an empty canvas shows";
    const Json said = page->evaluate("(() => { const shown = [...document.querySelectorAll('#window p')].filter("
                                     "(p) => p.getBoundingClientRect().height > 0); return shown.map((p) => "
                                     "p.textContent); })()");
    ASSERT_EQ(said.size(), 1U) << said.dump();
    EXPECT_THAT(said[0].get<std::string>(), testing::HasSubstr("with JavaScript, which this browser has turned off"));
}

// On a slow network, the page shows how its start goes in the window's place, the KiB of its
// WebAssembly as they come, and then the picture, never a black box. (Only Chromium's DevTools
// make a slow network.)
TEST(PageOnASlowNetwork, ShowsHowItsStartGoesInPlaceOfTheWindow)
{
    SKIP_WITHOUT(Engine::chromium);
    const std::unique_ptr<OpenPage> page =
        open_page(Engine::chromium, page_folder,
                  {.before_scripts =
                       "window.said = []; new MutationObserver(() => { const s = document.getElementById('status'); "
                       "if (s && !s.hidden && said[said.length - 1] !== s.textContent) said.push(s.textContent); "
                       "}).observe(document, {subtree: true, childList: true, characterData: true, "
                       "attributes: true});",
                   .policy = "",
                   .slow_network = true});
    ShownViewer desktop;
    EXPECT_TRUE(same_lines(page->settled_picture("canvas"), desktop.image()));
    const std::vector<std::string> said = page->evaluate("said");
    EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                            [](const std::string &text) { return text.rfind("Fetching the program", 0) == 0; }))
        << "while the WebAssembly came, the page said only: " << testing::PrintToString(said);
    EXPECT_EQ(page->evaluate("[canvas.hidden, document.getElementById('status').hidden]"), Json({false, true}));
}

INSTANTIATE_TEST_SUITE_P(Sites, SitePage, testing::ValuesIn(engines()), engine_case_name);
INSTANTIATE_TEST_SUITE_P(Sites, PageInAFrame, testing::ValuesIn(engines()), engine_case_name);
INSTANTIATE_TEST_SUITE_P(Sites, RedeployedPage, testing::Values(Engine::chromium, Engine::firefox), engine_case_name);
INSTANTIATE_TEST_SUITE_P(Sites, PageWithoutJavaScript, testing::Values(Engine::chromium, Engine::webkit),
                         engine_case_name);

} // namespace
