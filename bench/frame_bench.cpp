// What one frame costs: the viewer's display() against the floor's empty frame, at several
// window sizes, on a private X server with Mesa's software renderer. glFinish() after each
// frame makes the driver's work count.

#include "expected_view.h"
#include "glut_context.h"
#include "view.h"
#include "xserver.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace tools;

namespace {

// A window of its own for each measurement, on top of any other, mapped before it is drawn in.
class Window {
public:
    Window(int width, int height)
    {
        glutInitWindowPosition(0, 0);
        glutInitWindowSize(width, height);
        id_ = glutCreateWindow("frame cost");
        glutDisplayFunc([] {}); // freeglut insists on one; frames are drawn by the benchmark
        XSync(glXGetCurrentDisplay(), False);
        glEnable(GL_DEPTH_TEST);
        reshape(width, height);
    }
    ~Window()
    {
        glutDestroyWindow(id_);
        glutMainLoopEvent();
    }

private:
    int id_;
};

void floor_frame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

template <void (*frame)()> void frame_cost(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Window window(width, height);
    frame(); // the first frame sets up the driver's buffers
    glFinish();
    for (auto _ : state) {
        frame();
        glFinish();
    }
    state.counters["pixels"] = static_cast<double>(width) * height;
}

const std::pair<int, int> sizes[] = {{320, 240}, {640, 480}, {1280, 960}, {1920, 1080}, {3840, 2160}};

// Interleaved by size, so that the two of each pair run close together in time. Wall time is
// what counts: llvmpipe draws on threads of its own.
void register_all()
{
    for (auto [w, h] : sizes)
        for (auto [name, frame] :
             {std::pair<const char *, void (*)(benchmark::State &)>{"viewer_frame", frame_cost<display>},
              {"floor_frame", frame_cost<floor_frame>}})
            benchmark::RegisterBenchmark(name, frame)
                ->Args({w, h})
                ->ArgNames({"width", "height"})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
}

// Shows the usual report and keeps the median of each benchmark, in milliseconds.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                median_ms[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> median_ms;
};

// least-squares slope of milliseconds against megapixels
double slope(const std::vector<double> &megapixels, const std::vector<double> &ms)
{
    const auto n = static_cast<double>(ms.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < ms.size(); ++i)
        mx += megapixels[i] / n, my += ms[i] / n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < ms.size(); ++i)
        sxy += (megapixels[i] - mx) * (ms[i] - my), sxx += (megapixels[i] - mx) * (megapixels[i] - mx);
    return sxy / sxx;
}

} // namespace

// Besides Google Benchmark's report, on standard error: rows of a table of the medians on
// standard output, and with --data FILE the figures for a plot.
int main(int argc, char **argv)
{
    std::string data_path;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--data") {
            data_path = argv[i + 1];
            std::copy(argv + i + 2, argv + argc, argv + i);
            argc -= 2;
            break;
        }

    XServer server(4096, 2400);
    harness::init_glut("frame_bench", server.display());

    register_all();
    benchmark::Initialize(&argc, argv);
    Collector collector; // its report goes to standard error, the table to standard output
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    glutExit(); // before the server goes

    std::FILE *data = data_path.empty() ? nullptr : std::fopen(data_path.c_str(), "w");
    if (!data_path.empty() && !data) {
        std::perror(("frame_bench: cannot write " + data_path).c_str());
        return 1;
    }
    if (data)
        std::fprintf(data, "# megapixels viewer_ms floor_ms\n");
    std::vector<double> megapixels, viewer_ms, floor_ms;
    for (auto [w, h] : sizes) {
        const std::string args =
            "/width:" + std::to_string(w) + "/height:" + std::to_string(h) + "/min_time:0.500/repeats:5/real_time";
        const auto viewer = collector.median_ms.find("viewer_frame" + args);
        const auto floor = collector.median_ms.find("floor_frame" + args);
        if (viewer == collector.median_ms.end() || floor == collector.median_ms.end())
            continue; // left out by --benchmark_filter
        megapixels.push_back(w * h / 1e6);
        viewer_ms.push_back(viewer->second);
        floor_ms.push_back(floor->second);
        std::printf("| one frame at %dx%d (%.2f megapixels) | %.2f ms | %.2f ms | %.2f |\n", w, h, megapixels.back(),
                    viewer->second, floor->second, viewer->second / floor->second);
        if (data)
            std::fprintf(data, "%.4f %.4f %.4f\n", megapixels.back(), viewer->second, floor->second);
    }
    if (megapixels.size() > 1)
        std::printf("| growth of a frame's cost per megapixel | %.2f ms | %.2f ms | |\n", slope(megapixels, viewer_ms),
                    slope(megapixels, floor_ms));
    if (data && std::fclose(data) != 0) {
        std::perror(("frame_bench: cannot write " + data_path).c_str());
        return 1;
    }
    return 0;
}
