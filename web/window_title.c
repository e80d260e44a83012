/* The page's title is the window's: glutCreateWindow passes the program's title to Emscripten's
 * own, which takes no title, and to the page (linked with --wrap=glutCreateWindow).
 *
 * freeglut ends the program when it cannot make the window's context, saying why; Emscripten's
 * GLUT returns no window, and the program would go on to draw without one. Here the page is told
 * (web/shell.html says why), and the program goes no further. */

#include <GL/freeglut_std.h>
#include <emscripten.h>

int __real_glutCreateWindow(const char *title);

EM_JS(void, tell_page_no_window, (void), { Module['noWindow'](); });

int __wrap_glutCreateWindow(const char *title)
{
    emscripten_set_window_title(title);
    const int window = __real_glutCreateWindow(title);
    if (window == 0) {
        tell_page_no_window();
        emscripten_exit_with_live_runtime();
    }
    return window;
}
