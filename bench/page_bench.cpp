// What the page costs, against the floor page (the floor program built the same way: the same
// canvas, cleared and shown each frame, nothing drawn): the time from navigation to the first
// frame in headless Chromium, and the bytes of each page, as fetched and gzipped. Prints one
// table row per figure.
//
//   page_bench [RUNS]    RUNS openings of each page, alternating (default 10)

#include "browser.h"
#include "subprocess.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace tools;

namespace {

using namespace std::chrono_literals;

// Before the page's own script runs: the time after navigation of the first frame that holds
// something drawn, and how long the program took to draw it (its first display, the animation
// frame's callback that cleared). WebGL shows a frame when the task that drew it ends; the
// animation frame after the first clear comes once it has been shown.
const char *first_frame_probe = R"(
let cleared = false;
const animationFrame = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (callback) => animationFrame((time) => {
  const began = performance.now();
  callback(time);
  if (cleared && !window.firstDisplay) window.firstDisplay = performance.now() - began;
});
window.firstFrame = new Promise((resolve) => {
  for (const type of [WebGLRenderingContext, WebGL2RenderingContext]) {
    const clear = type.prototype.clear;
    type.prototype.clear = function (mask) {
      cleared = true;
      animationFrame(() => resolve(performance.now()));
      type.prototype.clear = clear;
      return clear.call(this, mask);
    };
  }
});
)";

struct Opening {
    double first_frame_ms, first_display_ms;
    std::int64_t bytes;
};

Opening open(Browser &browser, const FileServer &server, const std::string &page)
{
    Tab tab(browser, server.url(page), {.no_cache = true, .before_scripts = first_frame_probe});
    const double ms = tab.evaluate("firstFrame");
    return {ms, tab.evaluate("firstDisplay"), tab.fetched_bytes()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// the bytes of the page's files, each gzipped as a server would send them
std::int64_t gzipped(const std::string &name)
{
    std::int64_t bytes = 0;
    for (const char *suffix : {".html", ".js", ".wasm"})
        bytes += static_cast<std::int64_t>(
            command_output({"gzip", "-9", "-c", std::string(WEB_BUILD "/") + name + suffix}, 10s).size());
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::stoi(argv[1]) : 10;
    for (const char *page : {"index.html", "floor.html"})
        if (!std::filesystem::exists(std::string(WEB_BUILD "/") + page)) {
            std::fprintf(stderr,
                         "page_bench: no %s/%s: build the pages with scripts/build web viewer_exe viewer_floor\n",
                         WEB_BUILD, page);
            return 1;
        }
    try {
        FileServer server(WEB_BUILD);
        Browser browser;
        std::vector<double> page_ms, floor_ms, page_display_ms, floor_display_ms;
        std::int64_t page_bytes = 0, floor_bytes = 0;
        for (int i = 0; i < runs; ++i) {
            const Opening page = open(browser, server, "index.html"), floor = open(browser, server, "floor.html");
            page_ms.push_back(page.first_frame_ms);
            floor_ms.push_back(floor.first_frame_ms);
            page_display_ms.push_back(page.first_display_ms);
            floor_display_ms.push_back(floor.first_display_ms);
            page_bytes = page.bytes;
            floor_bytes = floor.bytes;
        }
        const double p = median(page_ms), f = median(floor_ms);
        std::printf(
            "| page: navigation to first frame in headless Chromium, median of %d | %.0f ms | %.0f ms | %.2f |\n", runs,
            p, f, p / f);
        std::printf("| page: the program's first display (its animation frame), median of %d | %.1f ms | %.1f ms | |\n",
                    runs, median(page_display_ms), median(floor_display_ms));
        std::printf("| page: bytes fetched (html, js, wasm; no compression) | %lld | %lld | %.2f |\n",
                    static_cast<long long>(page_bytes), static_cast<long long>(floor_bytes),
                    static_cast<double>(page_bytes) / static_cast<double>(floor_bytes));
        const std::int64_t pg = gzipped("index"), fg = gzipped("floor");
        std::printf("| page: bytes gzipped (gzip -9) | %lld | %lld | %.2f |\n", static_cast<long long>(pg),
                    static_cast<long long>(fg), static_cast<double>(pg) / static_cast<double>(fg));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "page_bench: %s\n", e.what());
        return 1;
    }
}
