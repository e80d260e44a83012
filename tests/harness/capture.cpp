#include "capture.h"

#include "window_tree.h"
#include "xwindow.h"

#include <X11/Xutil.h>

#include <stdexcept>

using namespace tools;

namespace harness {

namespace {

// the part of the window at `x`, `y` of this size, or all of it when `width` is 0
std::optional<Image> capture_area(const XClient &client, Window window, int x, int y, int width, int height)
{
    // The window's state, its size and its picture are read with other clients held off, so
    // that it cannot be hidden or resized in between.
    XGrabServer(client.display());
    XWindowAttributes a{};
    XGetWindowAttributes(client.display(), window, &a);
    if (width == 0) {
        width = a.width;
        height = a.height;
    }
    // where the part asked for is on the screen, for the failure should it not lie wholly there
    int at_x = 0, at_y = 0;
    Window child = 0;
    XTranslateCoordinates(client.display(), window, DefaultRootWindow(client.display()), x, y, &at_x, &at_y, &child);
    XWindowAttributes screen{};
    XGetWindowAttributes(client.display(), DefaultRootWindow(client.display()), &screen);
    XImage *picture = a.map_state != IsViewable
                          ? nullptr
                          : XGetImage(client.display(), window, x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XUngrabServer(client.display());
    client.sync("reading the picture of window " + window_id(window) + ", " + std::to_string(width) + "x" +
                std::to_string(height) + " at " + std::to_string(at_x) + ", " + std::to_string(at_y) +
                " on a screen of " + std::to_string(screen.width) + "x" + std::to_string(screen.height) +
                " (it must lie wholly on the screen, and inside its decoration)");
    if (a.map_state != IsViewable)
        return std::nullopt;
    if (!picture)
        throw std::runtime_error("XGetImage gave no picture of window " + window_id(window));
    Image image = to_image(picture);
    XDestroyImage(picture);
    return image;
}

} // namespace

Image capture(const XClient &client, Window window)
{
    auto image = capture_shown(client, window);
    if (!image)
        throw std::runtime_error("the window " + window_id(window) + " is not shown, so its picture cannot be read");
    return *image;
}

std::optional<Image> capture_shown(const XClient &client, Window window)
{
    return capture_area(client, window, 0, 0, 0, 0);
}

Image capture_decorated(const XClient &client, Window window)
{
    const Window outer = decoration(client, window);
    const auto e = decoration_extents(client, window).value_or(Extents{0, 0, 0, 0});
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(client.display(), window, outer, 0, 0, &x, &y, &child);
    const auto g = geometry(client, window);
    auto image =
        capture_area(client, outer, x - static_cast<int>(e.left), y - static_cast<int>(e.top),
                     g.width + static_cast<int>(e.left + e.right), g.height + static_cast<int>(e.top + e.bottom));
    if (!image)
        throw std::runtime_error("the window " + window_id(window) + " is not shown, so its picture cannot be read");
    return *image;
}

} // namespace harness
