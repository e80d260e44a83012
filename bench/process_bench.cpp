// What the whole viewer process costs, against the floor program: time from start to first
// frame, on a bare X server and on each desktop of the tests; CPU while idle; and peak resident
// memory. Prints one table row per figure.
//
//   process_bench [RUNS]    RUNS start-ups of each program in each place, alternating (default 30)

#include "desktop.h"
#include "shown_viewer.h"
#include "usage.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

using namespace harness;
using namespace tools;

using namespace std::chrono_literals;

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// The time from start until the first frame is in the window, for one run of the program on
// `display`, or on the bare server when it is nothing. Nothing for a run that never got there,
// which is said.
std::optional<double> start_to_first_frame_ms(const std::string &program, const std::optional<std::string> &display)
{
    const auto start = std::chrono::steady_clock::now();
    Process run(Command{.program = program,
                        .display = display ? *display : shared_server().display(),
                        .environment = {{"LD_PRELOAD", FIRST_FRAME_LIBRARY}}});
    const Ending ending = run.wait_for_end();
    if (!ending.exited || ending.status != 0) {
        std::fprintf(stderr, "process_bench: %s\n",
                     run.report(program + " " + describe(ending) + " before its first frame").c_str());
        return std::nullopt;
    }
    return Milliseconds(std::chrono::steady_clock::now() - start).count();
}

struct Spread {
    double median, low, high;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

double idle_cpu_ms(const std::string &program, std::chrono::seconds over)
{
    ShownViewer shown(Launch{.program = program});
    return Milliseconds(cpu_time_over(shown.process.pid(), over)).count();
}

// peak resident size after start-up, a few redraws and resizes
long peak_kib(const std::string &program)
{
    ShownViewer shown(Launch{.program = program});
    shown.redraw();
    for (auto [width, height] : {std::pair{800, 600}, {640, 480}}) {
        const std::size_t before = shown.frames();
        resize(shown.client, shown.window, width, height);
        shown.wait_for_frame_after(before);
    }
    return status_kib(shown.process.pid(), "VmHWM");
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string &viewer = viewer_path();
    const std::string floor = FLOOR_EXECUTABLE;

    struct Place {
        std::string name; // "on Xvfb alone", "under openbox"
        std::optional<std::string> display;
    };
    std::vector<Place> places{{"on Xvfb alone", std::nullopt}};
    for (const auto kind : {Desktop::Kind::openbox, Desktop::Kind::mutter, Desktop::Kind::kwin})
        places.push_back({std::string("under ") + name(kind), shared_desktop(kind).display()});
    for (const auto &place : places) {
        std::vector<double> viewer_ms, floor_ms;
        start_to_first_frame_ms(viewer, place.display); // warm the file cache for both
        start_to_first_frame_ms(floor, place.display);
        for (int i = 0; i < runs; ++i)
            for (auto [program, samples] : {std::pair{&viewer, &viewer_ms}, {&floor, &floor_ms}})
                if (const auto ms = start_to_first_frame_ms(*program, place.display))
                    samples->push_back(*ms);
        if (viewer_ms.empty() || floor_ms.empty()) {
            std::fprintf(stderr, "process_bench: no start-up reached its first frame %s\n", place.name.c_str());
            return 1;
        }
        const int counted = static_cast<int>(std::min(viewer_ms.size(), floor_ms.size()));
        if (counted < runs)
            std::fprintf(stderr, "process_bench: only %zu and %zu of %d start-ups reached their first frame %s\n",
                         viewer_ms.size(), floor_ms.size(), runs, place.name.c_str());
        const Spread v = spread(viewer_ms), f = spread(floor_ms);
        std::printf("| start to first frame %s, median (min-max) of %d | %.1f ms (%.1f-%.1f) | %.1f ms (%.1f-%.1f) | "
                    "%.3f |\n",
                    place.name.c_str(), counted, v.median, v.low, v.high, f.median, f.low, f.high, v.median / f.median);
    }

    const double viewer_idle = idle_cpu_ms(viewer, 10s), floor_idle = idle_cpu_ms(floor, 10s);
    std::printf("| CPU over 10 s idle after the first frame | %.3f ms | %.3f ms | |\n", viewer_idle, floor_idle);

    const long viewer_kib = peak_kib(viewer), floor_kib = peak_kib(floor);
    const auto mib = [](long kib) { return static_cast<double>(kib) / 1024; };
    std::printf("| peak resident memory | %.1f MiB | %.1f MiB | %.3f |\n", mib(viewer_kib), mib(floor_kib),
                mib(viewer_kib) / mib(floor_kib));
    return 0;
}
