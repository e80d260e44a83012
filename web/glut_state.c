/* What freeglut's teapot and geometry read of the rest of freeglut, which the page does not
 * have: Emscripten's GLUT owns the window and the context. Its glutInit has run before any
 * call draws, and no window asks for OpenGL 2's attribute arrays, so freeglut draws through
 * OpenGL 1. */

#include <GL/freeglut.h>
#include "fg_internal.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

SFG_State fgState = {.Initialised = GL_TRUE};
SFG_Structure fgStructure; /* no current window of freeglut's own */

/* As freeglut says it: "freeglut: MESSAGE" on standard error. The teapot's and the geometry's
 * messages fill in at most strings (%s), so that is all this fills in, and no printf is linked
 * into the page for them. */
static void say(const char *format, va_list arguments)
{
    char line[256] = "freeglut: ";
    size_t length = strlen(line);
    for (const char *c = format; *c != '\0' && length < sizeof line - 1; ++c) {
        const char *text = c;
        size_t count = 1;
        if (c[0] == '%' && c[1] == 's') {
            text = va_arg(arguments, const char *);
            count = strlen(text);
            ++c;
        }
        if (count > sizeof line - 1 - length)
            count = sizeof line - 1 - length;
        memcpy(line + length, text, count);
        length += count;
    }
    line[length++] = '\n';
    /* a message that cannot be written has nowhere else to go */
    (void)write(STDERR_FILENO, line, length);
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
