// What the page costs, in headless Chromium: the page (the program through the page's own
// OpenGL), the same program through Emscripten's OpenGL emulation (the page as it was before it
// had its own), the floor page (the floor program built the same way: the same canvas, cleared
// and shown each frame, nothing drawn) and the floor through the emulation. For each: the time
// from navigation to the first frame, the program's first display, the mean of the displays
// after it, and the bytes of the page, as fetched and gzipped. Prints a table, one row a figure.
//
//   page_bench [RUNS]    RUNS openings of each page, in turn (default 10)

#include "engines.h"
#include "subprocess.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

using namespace tools;

namespace {

using namespace std::chrono_literals;

// Before the page's own script runs: the time after navigation of the first frame that holds
// something drawn, and how long each display took (each animation frame's callback that
// cleared). WebGL shows a frame when the task that drew it ends; the animation frame after the
// first clear comes once it has been shown.
const char *display_probe = R"(
let clears = 0;
const animationFrame = window.requestAnimationFrame.bind(window);
window.displays = [];
window.displayCalls = [];
window.requestAnimationFrame = (callback) => animationFrame((time) => {
  const began = performance.now(), before = clears, calls = window.webglCalls;
  callback(time);
  if (clears > before) {
    displays.push(performance.now() - began);
    displayCalls.push(window.webglCalls - calls);
  }
});
window.firstFrame = new Promise((resolve) => {
  for (const type of [WebGLRenderingContext, WebGL2RenderingContext]) {
    const clear = type.prototype.clear;
    type.prototype.clear = function (mask) {
      if (clears++ === 0) animationFrame(() => resolve(performance.now()));
      return clear.call(this, mask);
    };
  }
});
// Emscripten's OpenGL emulation announces itself through console.error, which the harness
// takes for the page's failure: it is not one here.
const writeError = console.error.bind(console);
console.error = (text, ...more) => {
  if (!/^WARNING: using emscripten GL /.test(String(text))) writeError(text, ...more);
};
// the window resized by a pixel and back, again and again, each size drawn before the next
window.redraw = async (times) => {
  for (let i = 0; i < times; ++i) {
    resize({ width: 640 + (i % 2), height: 480 });
    await new Promise((shown) => animationFrame(() => animationFrame(shown)));
  }
};
)";

// In an opening of its own, as it slows every call: a count of the page's WebGL calls.
const char *call_counter = R"(
window.webglCalls = 0;
for (const type of [WebGLRenderingContext, WebGL2RenderingContext])
  for (const name of Object.getOwnPropertyNames(type.prototype)) {
    const property = Object.getOwnPropertyDescriptor(type.prototype, name);
    if (typeof property.value !== 'function' || name === 'constructor') continue;
    type.prototype[name] = function (...values) {
      ++window.webglCalls;
      return property.value.apply(this, values);
    };
  }
)";

constexpr int later_displays = 20;

struct Opening {
    double first_frame_ms, first_display_ms, later_display_ms;
    std::int64_t bytes;
};

// An opening of the page, in a new tab of the browser that `tab` holds, from an empty cache;
// the browser's first, where there is none yet.
Opening open(std::unique_ptr<OpenPage> &tab, const std::string &page)
{
    if (tab)
        tab->visit(page);
    else
        tab = open_page(Engine::chromium, WEB_BUILD, {.page = page, .before_scripts = display_probe});
    const double first_frame = tab->evaluate("firstFrame");
    tab->wait_for("viewer.state === 'running'");
    tab->evaluate("redraw(" + std::to_string(later_displays) + ")");
    const double first_display = tab->evaluate("displays[0]");
    const double later = tab->evaluate("displays.slice(1).reduce((sum, ms) => sum + ms, 0) / (displays.length - 1)");
    return {first_frame, first_display, later, tab->fetched_bytes()};
}

// how many WebGL calls the program's first display made, in a browser of its own
double first_display_calls(const std::string &page)
{
    const auto tab = open_page(Engine::chromium, WEB_BUILD,
                               {.page = page, .before_scripts = std::string(call_counter) + display_probe});
    tab->evaluate("firstFrame");
    tab->wait_for("displayCalls.length > 0");
    return tab->evaluate("displayCalls[0]");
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
    for (const char *suffix : {".html", ".js", ".wasm.js"})
        bytes += static_cast<std::int64_t>(
            command_output({"gzip", "-9", "-c", std::string(WEB_BUILD "/") + name + suffix}, 10s).size());
    return bytes;
}

// the pages, in the table's order
constexpr std::array<const char *, 4> pages = {"index", "emulated", "floor", "floor-emulated"};

// a row of the table: each page's figure, with as many decimals and its unit, then the ratios
void row(const std::string &figure, const std::array<double, 4> &values, int decimals, const char *unit)
{
    std::printf("| %s |", figure.c_str());
    for (const double value : values)
        std::printf(" %.*f%s |", decimals, value, unit);
    std::printf(" %.2f | %.2f |\n", values[0] / values[1], values[0] / values[2]);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::stoi(argv[1]) : 10;
    for (const char *page : pages)
        if (!std::filesystem::exists(std::string(WEB_BUILD "/") + page + ".html")) {
            std::fprintf(stderr,
                         "page_bench: no %s/%s.html: build the pages with scripts/build web viewer_exe viewer_floor "
                         "viewer_emulated viewer_floor_emulated\n",
                         WEB_BUILD, page);
            return 1;
        }
    try {
        std::unique_ptr<OpenPage> tab;
        std::array<std::vector<double>, 4> first_frame, first_display, later;
        std::array<double, 4> bytes{}, gzip{};
        for (int i = 0; i < runs; ++i)
            for (std::size_t p = 0; p < pages.size(); ++p) {
                const Opening opening = open(tab, std::string(pages[p]) + ".html");
                first_frame[p].push_back(opening.first_frame_ms);
                first_display[p].push_back(opening.first_display_ms);
                later[p].push_back(opening.later_display_ms);
                bytes[p] = static_cast<double>(opening.bytes);
            }
        std::array<double, 4> frame_ms{}, display_ms{}, later_ms{}, calls{};
        for (std::size_t p = 0; p < pages.size(); ++p) {
            calls[p] = first_display_calls(std::string(pages[p]) + ".html");
            frame_ms[p] = median(first_frame[p]);
            display_ms[p] = median(first_display[p]);
            later_ms[p] = median(later[p]);
            gzip[p] = static_cast<double>(gzipped(pages[p]));
        }
        std::printf("| page figure, headless Chromium, median of %d | page | through the emulation | floor | floor "
                    "through the emulation | page / emulation | page / floor |\n",
                    runs);
        std::printf("|---|---|---|---|---|---|---|\n");
        row("navigation to first frame", frame_ms, 0, " ms");
        row("WebGL calls in the first display (one opening)", calls, 0, "");
        row("the program's first display (its animation frame)", display_ms, 1, " ms");
        row("the mean of the next " + std::to_string(later_displays) + " displays", later_ms, 2, " ms");
        row("bytes fetched, every file (no compression)", bytes, 0, "");
        row("its markup, script and WebAssembly, gzipped (gzip -9)", gzip, 0, "");
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "page_bench: %s\n", e.what());
        return 1;
    }
}
