// The program's GLUT header on the web: Emscripten's GLUT, which has freeglut's standard calls
// (OpenGL and GLU come with it). Its glutWireTeapot is freeglut's own, built from freeglut's source
// (cmake/web.cmake).
#pragma once

#include <GL/freeglut_std.h>
