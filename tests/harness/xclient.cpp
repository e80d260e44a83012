#include "xclient.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <stdexcept>

XClient::XClient(const std::string &display) : display_(XOpenDisplay(display.c_str()))
{
    if (!display_)
        throw std::runtime_error("cannot open display " + display);
}

XClient::~XClient()
{
    XCloseDisplay(display_);
}

XClient::Geometry XClient::geometry(Window window) const
{
    XWindowAttributes a;
    XGetWindowAttributes(display_, window, &a);
    return {a.x, a.y, a.width, a.height};
}

Window XClient::find(const std::string &title) const
{
    Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            if (this->title(children[i]) == title)
                found = children[i];
        XFree(children);
    }
    return found;
}

std::string XClient::title(Window window) const
{
    char *name = nullptr;
    std::string title;
    if (XFetchName(display_, window, &name) && name)
        title = name;
    XFree(name);
    return title;
}

std::vector<std::string> XClient::protocols(Window window) const
{
    Atom *atoms = nullptr;
    int count = 0;
    std::vector<std::string> names;
    if (XGetWMProtocols(display_, window, &atoms, &count)) {
        for (int i = 0; i < count; ++i) {
            char *name = XGetAtomName(display_, atoms[i]);
            names.push_back(name);
            XFree(name);
        }
        XFree(atoms);
    }
    return names;
}

void XClient::move(Window window, int x, int y)
{
    XMoveWindow(display_, window, x, y);
    XSync(display_, False);
}

void XClient::resize(Window window, int width, int height)
{
    XResizeWindow(display_, window, width, height);
    XSync(display_, False);
}

void XClient::expose(Window window)
{
    XClearArea(display_, window, 0, 0, 0, 0, True);
    XSync(display_, False);
}

void XClient::close(Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

void XClient::kill_client(Window window)
{
    XKillClient(display_, window);
    XSync(display_, False);
}

Image XClient::capture(Window window) const
{
    Geometry g = geometry(window);
    XImage *x = XGetImage(display_, window, 0, 0, g.width, g.height, AllPlanes, ZPixmap);
    if (!x)
        throw std::runtime_error("XGetImage failed: is the window wholly on the screen?");
    Image image{g.width, g.height, {}};
    image.pixels.reserve(static_cast<std::size_t>(g.width) * g.height);
    for (int row = 0; row < g.height; ++row)
        for (int column = 0; column < g.width; ++column)
            image.pixels.push_back(XGetPixel(x, column, row) & 0xffffff);
    XDestroyImage(x);
    return image;
}
