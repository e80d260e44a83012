// Preloaded into the real viewer by the tests: records, in order, every GLUT, GL, GLU and
// at-exit call that the program's own code makes, and the callbacks GLUT makes into it, then
// forwards each call unchanged to the real library. Calls that the libraries make among
// themselves are forwarded without a record.
//
// The record goes to the file named by VIEWER_TRACE, in the form that trace_format.h gives.
//
// After each buffer swap the X connection is synced, so that once "leave display" is in the
// record, the frame is in the window for another client to read.

#include "trace_format.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// The address range of the executable's own code, found once.
struct Range {
    std::uintptr_t base = 0, begin = UINTPTR_MAX, end = 0;
};

const Range &program()
{
    static const Range range = [] {
        Range r;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                auto *found = static_cast<Range *>(data);
                found->base = info->dlpi_addr;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const auto &ph = info->dlpi_phdr[i];
                    if (ph.p_type != PT_LOAD)
                        continue;
                    found->begin = std::min<std::uintptr_t>(found->begin, info->dlpi_addr + ph.p_vaddr);
                    found->end = std::max<std::uintptr_t>(found->end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
                }
                return 1; // the first object listed is the executable
            },
            &r);
        return r;
    }();
    return range;
}

void recorded_display();

bool from_program(void *return_address)
{
    auto a = reinterpret_cast<std::uintptr_t>(return_address);
    if (a >= program().begin && a < program().end)
        return true;
    // A call that one of the program's callbacks makes as its very last act is compiled to a
    // jump, and so returns straight into the recorder's wrapper of that callback.
    Dl_info caller, recorder;
    return dladdr(return_address, &caller) && dladdr(reinterpret_cast<void *>(recorded_display), &recorder) &&
           caller.dli_fbase == recorder.dli_fbase;
}

std::string function_name(const void *f)
{
    return trace_format::function_at(reinterpret_cast<std::uintptr_t>(f) - program().base);
}

// one line, written whole, so that a reader never sees half an event
void write_line(std::string line)
{
    static const int fd = [] {
        const char *path = std::getenv("VIEWER_TRACE");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    if (fd < 0)
        return;
    line += '\n';
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::abort();
}

using trace_format::call;
using trace_format::Enumeration;

template <typename F> F next(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        std::fprintf(stderr, "recorder: no %s to forward to\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

#define FORWARD(name) static const auto real = next<decltype(&(name))>(#name)
#define CALLER __builtin_return_address(0)

void (*program_display)() = nullptr;
void (*program_reshape)(int, int) = nullptr;

void recorded_display()
{
    write_line(std::string(trace_format::enter_display));
    program_display();
    write_line(std::string(trace_format::leave_display));
}

void recorded_reshape(int width, int height)
{
    write_line(trace_format::enter_reshape(width, height));
    program_reshape(width, height);
    write_line(std::string(trace_format::leave_reshape));
}

struct ExitRoutine {
    void (*function)(void *);
    void *argument;
};

// room for the program's own at-exit routines; it has one
ExitRoutine exit_routines[16];
std::size_t exit_routines_used = 0;

void recorded_exit_routine(void *data)
{
    auto *routine = static_cast<ExitRoutine *>(data);
    write_line(trace_format::atexit_run(function_name(reinterpret_cast<void *>(routine->function))));
    routine->function(routine->argument);
}

} // namespace

extern "C" {

void glutInit(int *argcp, char **argv)
{
    FORWARD(glutInit);
    const bool mine = from_program(CALLER);
    if (mine)
        write_line(trace_format::command_line(trace_format::call_word, *argcp, argv));
    real(argcp, argv);
    if (mine)
        write_line(trace_format::command_line(trace_format::ret_word, *argcp, argv));
}

void glutInitDisplayMode(unsigned int mode)
{
    FORWARD(glutInitDisplayMode);
    if (from_program(CALLER))
        write_line(call("glutInitDisplayMode", mode));
    real(mode);
}

void glutInitWindowSize(int width, int height)
{
    FORWARD(glutInitWindowSize);
    if (from_program(CALLER))
        write_line(call("glutInitWindowSize", width, height));
    real(width, height);
}

void glutInitWindowPosition(int x, int y)
{
    FORWARD(glutInitWindowPosition);
    if (from_program(CALLER))
        write_line(call("glutInitWindowPosition", x, y));
    real(x, y);
}

int glutCreateWindow(const char *title)
{
    FORWARD(glutCreateWindow);
    const bool mine = from_program(CALLER);
    if (mine)
        write_line(call("glutCreateWindow", trace_format::Quoted{title}));
    int id = real(title);
    if (mine)
        write_line(trace_format::window_line(static_cast<unsigned long>(glXGetCurrentDrawable())));
    return id;
}

void glutDisplayFunc(void (*callback)())
{
    FORWARD(glutDisplayFunc);
    if (!from_program(CALLER))
        return real(callback);
    write_line(call("glutDisplayFunc", function_name(reinterpret_cast<void *>(callback))));
    program_display = callback;
    real(callback ? recorded_display : nullptr);
}

void glutReshapeFunc(void (*callback)(int, int))
{
    FORWARD(glutReshapeFunc);
    if (!from_program(CALLER))
        return real(callback);
    write_line(call("glutReshapeFunc", function_name(reinterpret_cast<void *>(callback))));
    program_reshape = callback;
    real(callback ? recorded_reshape : nullptr);
}

// Registrations of callbacks that the program is not meant to make, recorded should it make one.
#define RECORD_REGISTRATION(name, parameters, arguments)                                                               \
    void name parameters                                                                                               \
    {                                                                                                                  \
        FORWARD(name);                                                                                                 \
        if (from_program(CALLER))                                                                                      \
            write_line(call(#name));                                                                                   \
        return real arguments;                                                                                         \
    }
RECORD_REGISTRATION(glutKeyboardFunc, (void (*f)(unsigned char, int, int)), (f))
RECORD_REGISTRATION(glutSpecialFunc, (void (*f)(int, int, int)), (f))
RECORD_REGISTRATION(glutMouseFunc, (void (*f)(int, int, int, int)), (f))
RECORD_REGISTRATION(glutMotionFunc, (void (*f)(int, int)), (f))
RECORD_REGISTRATION(glutPassiveMotionFunc, (void (*f)(int, int)), (f))
RECORD_REGISTRATION(glutEntryFunc, (void (*f)(int)), (f))
RECORD_REGISTRATION(glutVisibilityFunc, (void (*f)(int)), (f))
RECORD_REGISTRATION(glutWindowStatusFunc, (void (*f)(int)), (f))
RECORD_REGISTRATION(glutIdleFunc, (void (*f)()), (f))
RECORD_REGISTRATION(glutTimerFunc, (unsigned int ms, void (*f)(int), int value), (ms, f, value))
RECORD_REGISTRATION(glutCloseFunc, (void (*f)()), (f))
RECORD_REGISTRATION(glutAttachMenu, (int button), (button))

void glutMainLoop()
{
    FORWARD(glutMainLoop);
    const bool mine = from_program(CALLER);
    if (mine)
        write_line(call("glutMainLoop"));
    // With VIEWER_LOOP_RETURNS set, a close request ends the loop instead of the process, to
    // reach what the program does after it.
    if (mine && std::getenv("VIEWER_LOOP_RETURNS"))
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    real();
    if (mine)
        write_line(trace_format::returned("glutMainLoop"));
}

void glutWireTeapot(double size)
{
    FORWARD(glutWireTeapot);
    if (from_program(CALLER))
        write_line(call("glutWireTeapot", size));
    real(size);
}

void glutSwapBuffers()
{
    FORWARD(glutSwapBuffers);
    const bool mine = from_program(CALLER);
    if (mine)
        write_line(call("glutSwapBuffers"));
    real();
    if (mine && glXGetCurrentDisplay())
        XSync(glXGetCurrentDisplay(), False);
}

void glEnable(GLenum capability)
{
    FORWARD(glEnable);
    if (from_program(CALLER))
        write_line(call("glEnable", Enumeration{capability}));
    real(capability);
}

void glClear(GLbitfield mask)
{
    FORWARD(glClear);
    if (from_program(CALLER))
        write_line(call("glClear", Enumeration{mask}));
    real(mask);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    FORWARD(glViewport);
    if (from_program(CALLER))
        write_line(call("glViewport", x, y, width, height));
    real(x, y, width, height);
}

void glMatrixMode(GLenum mode)
{
    FORWARD(glMatrixMode);
    if (from_program(CALLER))
        write_line(call("glMatrixMode", Enumeration{mode}));
    real(mode);
}

void glLoadIdentity()
{
    FORWARD(glLoadIdentity);
    if (from_program(CALLER))
        write_line(call("glLoadIdentity"));
    real();
}

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble near, GLdouble far)
{
    FORWARD(gluPerspective);
    if (from_program(CALLER))
        write_line(call("gluPerspective", fovy, aspect, near, far));
    real(fovy, aspect, near, far);
}

void gluLookAt(GLdouble eye_x, GLdouble eye_y, GLdouble eye_z, GLdouble at_x, GLdouble at_y, GLdouble at_z,
               GLdouble up_x, GLdouble up_y, GLdouble up_z)
{
    FORWARD(gluLookAt);
    if (from_program(CALLER))
        write_line(call("gluLookAt", eye_x, eye_y, eye_z, at_x, at_y, at_z, up_x, up_y, up_z));
    real(eye_x, eye_y, eye_z, at_x, at_y, at_z, up_x, up_y, up_z);
}

// atexit() is linked into the executable and registers through this, the C++ runtime's own
// name, which is what must be interposed.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
int __cxa_atexit(void (*function)(void *), void *argument, void *dso_handle)
{
    FORWARD(__cxa_atexit);
    if (!from_program(CALLER))
        return real(function, argument, dso_handle);
    write_line(call("atexit", function_name(reinterpret_cast<void *>(function))));
    if (exit_routines_used == std::size(exit_routines))
        std::abort();
    ExitRoutine *routine = &exit_routines[exit_routines_used++];
    *routine = {function, argument};
    return real(recorded_exit_routine, routine, dso_handle);
}

} // extern "C"
