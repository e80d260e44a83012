// Starts a program on a private virtual X server, waits until its window shows a picture that
// no longer changes, writes that picture to a PNG file, and then closes the window as a window
// manager would. scripts/run uses it to show the viewer where there is no display.
//
//   screenshot OUTPUT.png PROGRAM [ARGUMENTS...]
//
// Ends with status 0 when the picture is written and the program then ends with status 0 too;
// otherwise says what went wrong, with what the program wrote to its standard error, and ends
// with status 1.

#include "image.h"
#include "patience.h"
#include "process.h"
#include "settle.h"
#include "xserver.h"
#include "xwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tools;

namespace {

// An X error is the answer to a look at a window that is not shown whole yet, not the end of
// this program, as Xlib's default handler would make it.
int x_errors = 0;
int count_error(Display *, XErrorEvent *)
{
    ++x_errors;
    return 0;
}

// the first window straight under the root that is shown, or 0 for none yet
Window shown_window(Display *display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    const std::unique_ptr<Window, int (*)(void *)> owned(children, XFree);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput)
            return children[i];
    }
    return 0;
}

// the window's picture now, or nothing if it cannot be read
std::optional<Image> picture(Display *display, Window window)
{
    x_errors = 0;
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    XImage *read = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                             AllPlanes, ZPixmap);
    XSync(display, False);
    if (!read || x_errors)
        return std::nullopt;
    Image image = to_image(read);
    XDestroyImage(read);
    return image;
}

void take(const std::string &output, const std::vector<std::string> &command)
{
    XServer server;
    Process program(Command{
        .program = command.front(), .arguments = {command.begin() + 1, command.end()}, .display = server.display()});
    const std::unique_ptr<Display, int (*)(Display *)> display(XOpenDisplay(server.display().c_str()), XCloseDisplay);
    if (!display)
        throw std::runtime_error("cannot connect to the private X server " + server.display());
    XSetErrorHandler(count_error);

    Window window = 0;
    const std::optional<Image> settled =
        settled_picture(program, "a picture in its window", [&]() -> std::optional<Image> {
            if (!window && (window = shown_window(display.get()))) {
                // Where no window manager places it, a window may stand partly off the screen
                // (freeglut's at -1, -1), and only what lies wholly on the screen can be read.
                XMoveWindow(display.get(), window, 0, 0);
                XSync(display.get(), False);
            }
            if (!window)
                return std::nullopt;
            return picture(display.get(), window);
        });
    if (!settled)
        throw std::runtime_error(program.report(
            program.name() + (window ? " showed no settled picture in its window within " + patience_text()
                                     : " showed no window within " + patience_text())));
    settled->write_png(output);

    send_close_request(display.get(), window);
    XSync(display.get(), False);
    const Ending ended = program.wait_for_end();
    if (!ended.exited || ended.status != 0)
        throw std::runtime_error(
            program.report(program.name() + " " + describe(ended) + " when asked to close its window"));
    // the program's own messages, which should be none
    std::fprintf(stderr, "%s", program.errors().c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: screenshot OUTPUT.png PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    try {
        take(argv[1], {argv + 2, argv + argc});
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "screenshot: %s\n", e.what());
        return 1;
    }
}
