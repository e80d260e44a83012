/*
 * Asks the X server about windows afresh on each call and keeps nothing between calls. A reader
 * makes its Xlib requests on the client's display and then calls the client's sync, which throws
 * if one failed, so that a zeroed answer is not taken for a real one. The helper property leaves
 * that sync to its callers. decoration and wholly_shown climb through parent, one request a step,
 * while find walks down under a server grab.
 */
#include "window_tree.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>

namespace harness {

namespace {

// Gives the first `count` values, or nothing where the property is absent, of another type or
// shorter: with a count of 4, three stored values give nothing and five give the first four. The
// request's length is in 32-bit units, as `count` is.
std::optional<std::vector<unsigned long>> property(Display *display, Window window, const char *name, Atom type,
                                                   unsigned long count)
{
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::optional<std::vector<unsigned long>> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, static_cast<long>(count), False, type,
                           &actual, &format, &items, &after, &data) == Success &&
        data && actual == type && format == 32 && items == count) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data); // Xlib hands 32-bit values as longs
        values.emplace(longs, longs + count);
    }
    XFree(data);
    return values;
}

// the window's parent, or 0 for the root
Window parent(const XClient &client, Window window)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    const bool walked = XQueryTree(client.display(), window, &root, &up, &children, &count);
    XFree(children);
    client.sync("looking for the parent of window " + window_id(window));
    return walked ? up : 0;
}

} // namespace

Geometry geometry(const XClient &client, Window window)
{
    XWindowAttributes a{};
    XGetWindowAttributes(client.display(), window, &a);
    client.sync("reading the geometry of window " + window_id(window));
    // x and y are relative to the parent, so inside a decoration they are the offset within it,
    // not the place on the screen.
    return {a.x, a.y, a.width, a.height};
}

Geometry on_screen(const XClient &client, Window window)
{
    XWindowAttributes a{};
    XGetWindowAttributes(client.display(), window, &a);
    int x = 0, y = 0;
    Window child = 0;
    // Translates the window's own origin to the root's coordinates: a window at (5, 20) in a frame
    // at (100, 50), without borders, is at (105, 70).
    XTranslateCoordinates(client.display(), window, DefaultRootWindow(client.display()), 0, 0, &x, &y, &child);
    client.sync("reading where window " + window_id(window) + " is");
    return {x, y, a.width, a.height};
}

Window decoration(const XClient &client, Window window)
{
    // Stops short of the root: for a window inside a holder inside a frame, `window` becomes the
    // holder, then the frame, whose parent ends the loop.
    for (Window up = parent(client, window); up != 0 && up != DefaultRootWindow(client.display());
         up = parent(client, up))
        window = up;
    return window;
}

std::optional<Extents> decoration_extents(const XClient &client, Window window)
{
    const auto extents = property(client.display(), window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    client.sync("reading the frame extents of window " + window_id(window));
    if (!extents)
        return std::nullopt;
    const auto &e = *extents;
    // The property's order, left, right, top, bottom, is the struct's too; property() has made
    // sure of four values, so the indexes are in range.
    return Extents{static_cast<long>(e[0]), static_cast<long>(e[1]), static_cast<long>(e[2]), static_cast<long>(e[3])};
}

Window active_window(const XClient &client)
{
    const auto active =
        property(client.display(), DefaultRootWindow(client.display()), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    client.sync("reading the active window");
    return active ? (*active)[0] : 0;
}

Window deepest_window_at(const XClient &client, int x, int y)
{
    Window window = DefaultRootWindow(client.display()), child = 0;
    int at_x = x, at_y = y;
    // The source is the root each time, so x and y stay screen coordinates and at_x and at_y go
    // unread. `child` is the mapped child of `from` that holds the point; the walk enters it until
    // there is none.
    for (Window from = window;; from = window = child) {
        if (!XTranslateCoordinates(client.display(), DefaultRootWindow(client.display()), from, x, y, &at_x, &at_y,
                                   &child) ||
            child == 0)
            break;
    }
    client.sync("looking for the window at " + std::to_string(x) + ", " + std::to_string(y));
    return window;
}

Window find(const XClient &client, const std::string &title)
{
    // depth first from the root: a managed window is a child of its frame, or deeper. Other
    // clients are held off meanwhile, so that no window goes while the tree is walked.
    XGrabServer(client.display());
    std::vector<Window> left{DefaultRootWindow(client.display())};
    Window found = 0;
    while (!left.empty() && !found) {
        const Window window = left.back();
        left.pop_back();
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(client.display(), window, &root, &parent, &children, &count))
            continue;
        // A window's children are all tried by title before any of them is searched. Xlib lists
        // them from the bottom of the stack up, so of two siblings with the title the lower is
        // found.
        for (unsigned int i = 0; i < count && !found; ++i) {
            char *name = nullptr;
            if (XFetchName(client.display(), children[i], &name) && name && name == title)
                found = children[i];
            XFree(name);
            left.push_back(children[i]);
        }
        XFree(children);
    }
    // Let go before the sync, which sends the request out and may throw: the other way round, an
    // error would leave other clients held off.
    XUngrabServer(client.display());
    client.sync("looking for a window titled \"" + title + "\"");
    return found;
}

Window window_manager(const XClient &client)
{
    const auto check =
        property(client.display(), DefaultRootWindow(client.display()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    client.sync("looking for a window manager");
    return check ? (*check)[0] : 0;
}

std::string title(const XClient &client, Window window)
{
    char *name = nullptr;
    std::string title;
    if (XFetchName(client.display(), window, &name) && name)
        title = name;
    XFree(name);
    client.sync("reading the title of window " + window_id(window));
    return title;
}

bool viewable(const XClient &client, Window window)
{
    XWindowAttributes a{};
    XGetWindowAttributes(client.display(), window, &a);
    client.sync("reading the state of window " + window_id(window));
    return a.map_state == IsViewable;
}

bool wholly_shown(const XClient &client, Window window)
{
    if (!viewable(client, window))
        return false;
    const Geometry inner = on_screen(client, window);
    // Goes on through the root, unlike decoration, so the screen's edges count. Touching edges
    // pass: an inner window from x 10, 100 wide, ends at 110 and fits an outer one from 0 that is
    // 110 wide, but not 109.
    for (Window up = parent(client, window); up != 0; up = parent(client, up)) {
        const Geometry outer = on_screen(client, up);
        if (inner.x < outer.x || inner.y < outer.y || inner.x + inner.width > outer.x + outer.width ||
            inner.y + inner.height > outer.y + outer.height)
            return false;
    }
    return true;
}

std::vector<std::string> protocols(const XClient &client, Window window)
{
    Atom *atoms = nullptr;
    int count = 0;
    std::vector<std::string> names;
    if (XGetWMProtocols(client.display(), window, &atoms, &count)) {
        for (int i = 0; i < count; ++i) {
            char *name = XGetAtomName(client.display(), atoms[i]);
            names.push_back(name);
            XFree(name);
        }
        XFree(atoms);
    }
    client.sync("reading the protocols of window " + window_id(window));
    return names;
}

int visual_config(const XClient &client, Window window, int attribute)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(client.display(), window, &attributes);
    // Must come before the visual is used: after a failed request `attributes.visual` is still
    // null, and the next call reads through it.
    client.sync("reading the visual of window " + window_id(window));
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    const std::unique_ptr<XVisualInfo, int (*)(void *)> visual(
        XGetVisualInfo(client.display(), VisualIDMask, &wanted, &count), XFree);
    if (count != 1)
        throw std::runtime_error("the server knows " + std::to_string(count) + " visuals with window " +
                                 window_id(window) + "'s id");
    int value = -1;
    if (glXGetConfig(client.display(), visual.get(), attribute, &value) != 0)
        throw std::runtime_error("GLX knows nothing of window " + window_id(window) + "'s visual");
    return value;
}

int initial_state(const XClient &client, Window window)
{
    const std::unique_ptr<XWMHints, int (*)(void *)> hints(XGetWMHints(client.display(), window), XFree);
    client.sync("reading the hints of window " + window_id(window));
    // initial_state means something only where the flags hold StateHint; without it, or without
    // hints at all, the state is taken as normal.
    return hints && hints->flags & StateHint ? hints->initial_state : NormalState;
}

std::vector<tools::Image> icons(const XClient &client, Window window)
{
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> values;
    // each picture is its width, its height, then its pixels as 0xAARRGGBB, row after row
    if (XGetWindowProperty(client.display(), window, XInternAtom(client.display(), "_NET_WM_ICON", False), 0,
                           std::numeric_limits<long>::max() / 4, False, XA_CARDINAL, &actual, &format, &items, &after,
                           &data) == Success &&
        data && actual == XA_CARDINAL && format == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data); // Xlib hands 32-bit values as longs
        values.assign(longs, longs + items);
    }
    XFree(data);
    client.sync("reading the icon of window " + window_id(window));
    std::vector<tools::Image> pictures;
    for (std::size_t at = 0; at + 2 <= values.size();) {
        const unsigned long width = values[at], height = values[at + 1];
        // Stops at an empty or cut-off picture and keeps those before it. The loop's condition
        // keeps the subtraction from wrapping. A 2x2 icon takes 6 values: its 4 pixels fit the 6 -
        // 0 - 2 = 4 left, but with 5 values 4 > 3 ends the reading.
        if (width == 0 || height == 0 || width * height > values.size() - at - 2)
            break;
        tools::Image picture{.width = static_cast<int>(width), .height = static_cast<int>(height), .pixels = {}};
        // The mask drops the alpha: 0x80ff0000 is kept as 0xff0000.
        for (unsigned long i = 0; i < width * height; ++i)
            picture.pixels.push_back(static_cast<std::uint32_t>(values[at + 2 + i] & 0xffffff));
        pictures.push_back(std::move(picture));
        at += 2 + width * height;
    }
    return pictures;
}

} // namespace harness
