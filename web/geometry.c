/* freeglut's geometry, drawn the way it draws on OpenGL 1.0: between glBegin and glEnd, which
 * is all the page's OpenGL (opengl.c) draws; its OpenGL 1.1 path draws from client-side arrays.
 * freeglut chooses the path by GL_VERSION_1_1, which Emscripten's GL/gl.h defines; once that
 * header has been read, it is not read again. */

#include <GL/gl.h>
#undef GL_VERSION_1_1

/* What freeglut's geometry calls only for what the page never draws: its solid shapes' texture
 * coordinates, and the colours of its normals' visualisation. The page's OpenGL has none of these
 * calls. A link with link-time optimisation leaves out the code that makes them; one without it
 * (Debian testing's Emscripten) keeps it, and there each would stop the program, saying so. */
#include "fg_internal.h"
#define glTexCoord2fv(coordinates) fgError("the page's OpenGL has no glTexCoord2fv")
#define glColor4f(red, green, blue, alpha) fgError("the page's OpenGL has no glColor4f")
#define glColor4fv(colour) fgError("the page's OpenGL has no glColor4fv")

#include "fg_geometry.c" /* NOLINT(bugprone-suspicious-include): freeglut's code itself, on this path */
