#pragma once

#include <string>

namespace harness {

// GLUT and OpenGL in the test's own process, for what calls the viewer's callbacks or GL itself:
// the expected view's teapot, the callbacks' own tests and the frame benchmark.

// GLUT in this process, started as `name` on `display` (glutInit's -display), with windows made
// the way the viewer makes its own (RGB, double-buffered, with a depth buffer); once a process.
void init_glut(const std::string &name, const std::string &display);

// A window of this process's own on the shared server, with its OpenGL context current,
// made the way the viewer makes its own (RGB, double-buffered, with a depth buffer).
void make_context_current();
// Another such window, with a new context in OpenGL's initial state, made current.
void make_fresh_context_current();

} // namespace harness
