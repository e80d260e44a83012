// The page's first frame on a slow network: headless Chromium under DevTools' network emulation
// (400 kbit/s each way, 400 ms of latency), each opening from an empty cache. The page as a site
// serves it (Debian's nginx with the lines docs/web.md gives, web/nginx.conf) and as a plain
// server does (Python's: no compression, no headers of a site's), and, where its folder is
// given, another build of the page, an earlier version say, as the plain server serves it. Prints
// the median time from navigation to the first frame of each, and when each file was fetched in
// the last opening.
//
//   network_bench [RUNS [OTHER_WEB_BUILD]]     RUNS openings of each (default 5)

#include "engines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tools;

namespace {

// Before the page's own script: the time after navigation of the first frame that holds
// something drawn (the animation frame after the first clear, once that has been shown).
const char *first_frame_probe = R"(
window.firstFrame = new Promise((resolve) => {
  let cleared = false;
  for (const type of [WebGLRenderingContext, WebGL2RenderingContext]) {
    const clear = type.prototype.clear;
    type.prototype.clear = function (mask) {
      if (!cleared) requestAnimationFrame(() => resolve(performance.now()));
      cleared = true;
      return clear.call(this, mask);
    };
  }
});
)";

struct Served {
    std::string name, folder;
    bool by_nginx;
    std::unique_ptr<OpenPage> tab; // its browser, with its server
    std::vector<double> first_frames;
    Json fetches; // the last opening's: [file, from ms, to ms] each, the page's own first
};

// One opening, in a new tab of the served page's browser, from an empty cache, on the slow
// network; the browser's first, where there is none yet.
void open(Served &served)
{
    PageOptions options{.before_scripts = first_frame_probe, .slow_network = true};
    if (served.by_nginx)
        options.policy = "";
    if (served.tab)
        served.tab->visit("index.html");
    else
        served.tab = open_page(Engine::chromium, served.folder, options);
    const auto &tab = served.tab;
    served.first_frames.push_back(tab->evaluate("firstFrame"));
    served.fetches = tab->evaluate(
        "[performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')].map("
        "(entry) => [new URL(entry.name).pathname.split('/').pop() || 'index.html', Math.round(entry.startTime), "
        "Math.round(entry.responseEnd)])");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::filesystem::exists(WEB_BUILD "/index.html")) {
        std::fprintf(stderr, "network_bench: no %s/index.html: build the page with scripts/build web\n", WEB_BUILD);
        return 1;
    }
    try {
        std::vector<Served> pages;
        pages.push_back({"the page, served by nginx with the docs' lines", WEB_BUILD, true, {}});
        pages.push_back({"the page, served by Python's file server", WEB_BUILD, false, {}});
        if (argc > 2)
            pages.push_back({std::string("the page of ") + argv[2] + ", served by Python's file server",
                             std::filesystem::absolute(argv[2]).string(),
                             false,
                             {}});
        for (int i = 0; i < runs; ++i)
            for (Served &served : pages)
                open(served);
        std::printf("| first frame at 400 kbit/s, 400 ms, median of %d | ms | against the first |\n", runs);
        std::printf("|---|---|---|\n");
        for (const Served &served : pages)
            std::printf("| %s | %.0f | %.2f |\n", served.name.c_str(), median(served.first_frames),
                        median(served.first_frames) / median(pages.front().first_frames));
        for (const Served &served : pages) {
            std::printf("\n| %s: file | fetched (ms) |\n|---|---|\n", served.name.c_str());
            for (const Json &fetch : served.fetches)
                std::printf("| %s | %d to %d |\n", fetch[0].get<std::string>().c_str(), fetch[1].get<int>(),
                            fetch[2].get<int>());
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "network_bench: %s\n", e.what());
        return 1;
    }
}
