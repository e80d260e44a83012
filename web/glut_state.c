/* What freeglut's teapot and geometry read of the rest of freeglut, which the page does not
 * have: Emscripten's GLUT owns the window and the context. Its glutInit has run before any
 * call draws, and no window asks for OpenGL 2's attribute arrays, so freeglut draws through
 * OpenGL 1. */

#include <GL/freeglut.h>
#include "fg_internal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

SFG_State fgState = {.Initialised = GL_TRUE};
SFG_Structure fgStructure; /* no current window of freeglut's own */

/* as freeglut says it: "freeglut: MESSAGE" on standard error */
static void say(const char *format, va_list arguments)
{
    fputs("freeglut: ", stderr);
    vfprintf(stderr, format, arguments);
    fputc('\n', stderr);
}

/* an error ends the program, as it does in freeglut */
void fgError(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
    exit(1);
}

void fgWarning(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    say(format, arguments);
    va_end(arguments);
}
