#pragma once

#include "trace_format.h"
#include "viewer.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace harness {

// What the viewer is meant to do, in the recorder's words, written out from the design rather
// than from a run of the program.

using trace_format::call;
using trace_format::Enumeration;

// The reshape that a window of this size gets, from entry to return.
inline std::vector<std::string> expected_reshape(int width, int height)
{
    const int fitted_height = height == 0 ? 1 : height;
    return {trace_format::enter_reshape(width, height),
            call("glViewport", 0, 0, width, fitted_height),
            call("glMatrixMode", Enumeration{GL_PROJECTION}),
            call("glLoadIdentity"),
            call("gluPerspective", 45.0, static_cast<double>(width) / fitted_height, 0.1, 100.0),
            call("glMatrixMode", Enumeration{GL_MODELVIEW}),
            std::string(trace_format::leave_reshape)};
}

// One frame, from entry to return.
inline std::vector<std::string> expected_display()
{
    return {std::string(trace_format::enter_display),
            call("glClear", Enumeration{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}),
            call("glLoadIdentity"),
            call("gluLookAt", 1.0, 1.0, 10.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0),
            call("glutWireTeapot", 1.0),
            call("glutSwapBuffers"),
            std::string(trace_format::leave_display)};
}

// What the callbacks recorded from event `from` up to `end` came to: how many of each, or the
// first fault, where an event lies outside any callback or a callback's calls are not exactly
// its own.
struct Callbacks {
    std::size_t reshapes = 0, frames = 0;
    std::string fault; // empty when every event belongs to a whole callback that did its calls
};

inline Callbacks check_callbacks(const Trace &trace, std::size_t from, std::size_t end)
{
    Callbacks seen;
    const auto event = [&](std::size_t n) { return trace.lines().begin() + static_cast<std::ptrdiff_t>(n); };
    for (std::size_t i = from; i < end;) {
        const std::string &line = trace.lines()[i];
        std::vector<std::string> expected;
        if (line == trace_format::enter_display)
            expected = expected_display(), ++seen.frames;
        else if (const auto size = trace_format::reshape_size(line))
            expected = expected_reshape(size->first, size->second), ++seen.reshapes;
        else {
            seen.fault = "event " + std::to_string(i) + " is outside any callback: " + line;
            break;
        }
        const std::vector<std::string> calls(event(i), event(std::min(end, i + expected.size())));
        if (calls != expected) {
            seen.fault = "the callback from event " + std::to_string(i) + " did:\n" + trace.text(i, i + calls.size()) +
                         "where it should have done:\n" + Trace(expected).text();
            break;
        }
        i += expected.size();
    }
    return seen;
}

// Everything from the return of glutInit up to the end of the first frame, with the line that
// names the new window written as `some_window`.
inline std::vector<std::string> expected_start_after_glut_init()
{
    std::vector<std::string> calls{call("glutInitDisplayMode", unsigned{GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH}),
                                   call("glutInitWindowSize", 640, 480),
                                   call("glutCreateWindow", trace_format::Quoted{"A basic glut example"}),
                                   std::string(trace_format::some_window),
                                   call("glutDisplayFunc", "display"),
                                   call("glutReshapeFunc", "reshape"),
                                   call("glEnable", Enumeration{GL_DEPTH_TEST}),
                                   call("atexit", "cleanup"),
                                   call("glutMainLoop")};
    for (auto part : {expected_reshape(640, 480), expected_display()})
        calls.insert(calls.end(), part.begin(), part.end());
    return calls;
}

// The recorded events from `from` through the end of the first frame after it, with the
// window's id hidden.
inline std::vector<std::string> through_first_frame(const Trace &trace, std::size_t from)
{
    std::vector<std::string> events;
    for (std::size_t i = from; i < trace.size(); ++i) {
        const std::string &line = trace.lines()[i];
        events.push_back(trace_format::window_of(line) ? std::string(trace_format::some_window) : line);
        if (line == trace_format::leave_display)
            break;
    }
    return events;
}

// the recorder's line for a command line handed to glutInit
inline std::string handed_to_glut_init(const std::vector<std::string> &argv)
{
    return trace_format::command_line(trace_format::call_word, static_cast<int>(argv.size()), argv);
}

// the recorder's line for what glutInit left of a command line
inline std::string left_by_glut_init(const std::vector<std::string> &argv)
{
    return trace_format::command_line(trace_format::ret_word, static_cast<int>(argv.size()), argv);
}

} // namespace harness
