/* The page's title is the window's: glutCreateWindow passes the program's title to Emscripten's
 * own, which takes no title, and to the page (linked with --wrap=glutCreateWindow). */

#include <GL/freeglut_std.h>
#include <emscripten.h>

int __real_glutCreateWindow(const char *title);

int __wrap_glutCreateWindow(const char *title)
{
    emscripten_set_window_title(title);
    return __real_glutCreateWindow(title);
}
