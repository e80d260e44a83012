/* freeglut's geometry, drawn the way it draws on OpenGL 1.0: between glBegin and glEnd, which
 * is all the page's OpenGL (opengl.c) draws; its OpenGL 1.1 path draws from client-side arrays.
 * freeglut chooses the path by GL_VERSION_1_1, which Emscripten's GL/gl.h defines; once that
 * header has been read, it is not read again. */

#include <GL/gl.h>
#undef GL_VERSION_1_1

#include "fg_geometry.c"
