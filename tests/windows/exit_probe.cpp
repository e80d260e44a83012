// Linked around the program's own code in a test build of the Windows program
// (viewer_exit_probe.exe), to show from inside what Wine hides from outside: that GLUT is handed
// exit() as the routine to end the process with, and that the program's at-exit routine then
// runs, once, when GLUT ends it; the status GLUT ends it with, as Windows has it, which Wine's
// server may hide by killing the process after its end (see below); and which sizes GLUT hands
// reshape(). Each event is written as a line to the file that VIEWER_PROBE_MARKS names.

#include "trace_format.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void mark(const char *event)
{
    if (const char *path = std::getenv("VIEWER_PROBE_MARKS"))
        if (std::FILE *marks = std::fopen(path, "ab")) {
            std::fprintf(marks, "%s\n", event);
            std::fclose(marks);
        }
}

// Every at-exit routine registered from the executable (the runtime registers some of its own
// before main), each through a wrapper of its own that says which one runs.
void (*routines[8])();
int registered = 0;

template <int N> void recorded_routine()
{
    mark(trace_format::at_exit_routine_runs(N).c_str());
    routines[N]();
}

template <int... N> constexpr void (*wrappers[])() = {recorded_routine<N>...};
constexpr auto &wrapper_of = wrappers<0, 1, 2, 3, 4, 5, 6, 7>;

using ExitRoutine = void(__cdecl *)(int);

const char *which(ExitRoutine routine)
{
    return routine == exit ? "exit" : "another routine";
}

} // namespace

// the linker sends the program's calls of these here (-Wl,--wrap=NAME)
extern "C" {
int __real_atexit(void (*routine)());
void __real_exit(int status);
void __real___glutInitWithExit(int *argcp, char **argv, ExitRoutine routine);
int __real___glutCreateWindowWithExit(const char *title, ExitRoutine routine);

int __wrap_atexit(void (*routine)())
{
    if (registered == 8)
        std::abort();
    mark(trace_format::registered_at_exit(registered).c_str());
    routines[registered] = routine;
    return __real_atexit(wrapper_of[registered++]);
}

// The status the process ends with, as Windows has it: GLUT ends it through exit() on a close.
// Wine's server kills a process with SIGKILL when it has not left half a second after its last
// thread has ended, as under load it may not have, and then the status is known only from here.
void __wrap_exit(int status)
{
    mark(trace_format::exit_with(status).c_str());
    __real_exit(status);
}

void __wrap___glutInitWithExit(int *argcp, char **argv, ExitRoutine routine)
{
    mark(trace_format::init_with_exit(which(routine)).c_str());
    __real___glutInitWithExit(argcp, argv, routine);
}

int __wrap___glutCreateWindowWithExit(const char *title, ExitRoutine routine)
{
    mark(trace_format::create_window_with_exit(which(routine)).c_str());
    return __real___glutCreateWindowWithExit(title, routine);
}

// reshape(int, int), by its C++ name: the callback that main hands GLUT
void __real__Z7reshapeii(int width, int height);
void __wrap__Z7reshapeii(int width, int height)
{
    mark(trace_format::enter_reshape(width, height).c_str());
    __real__Z7reshapeii(width, height);
}
}
