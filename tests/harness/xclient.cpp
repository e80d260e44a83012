// gtest goes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "xclient.h"
#include "xwindow.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <array>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

// the name of a core event type
const char *event_name(int type)
{
    static const char *const names[LASTEvent] = {
        nullptr,          nullptr,          "KeyPress",         "KeyRelease",
        "ButtonPress",    "ButtonRelease",  "MotionNotify",     "EnterNotify",
        "LeaveNotify",    "FocusIn",        "FocusOut",         "KeymapNotify",
        "Expose",         "GraphicsExpose", "NoExpose",         "VisibilityNotify",
        "CreateNotify",   "DestroyNotify",  "UnmapNotify",      "MapNotify",
        "MapRequest",     "ReparentNotify", "ConfigureNotify",  "ConfigureRequest",
        "GravityNotify",  "ResizeRequest",  "CirculateNotify",  "CirculateRequest",
        "PropertyNotify", "SelectionClear", "SelectionRequest", "SelectionNotify",
        "ColormapNotify", "ClientMessage",  "MappingNotify",    "GenericEvent"};
    return type > 0 && type < LASTEvent && names[type] ? names[type] : "unknown";
}

// Errors that the server has reported and no request has yet, by connection. Xlib's handler is
// one for the whole process.
std::map<Display *, std::string> &unreported()
{
    static std::map<Display *, std::string> errors;
    return errors;
}

// "BadWindow (invalid Window parameter) from X_GetProperty, resource 0x0"
int record_error(Display *display, XErrorEvent *error)
{
    char name[256], request[256];
    XGetErrorText(display, error->error_code, name, sizeof name);
    XGetErrorDatabaseText(display, "XRequest", std::to_string(error->request_code).c_str(),
                          ("request " + std::to_string(error->request_code)).c_str(), request, sizeof request);
    char text[640];
    std::snprintf(text, sizeof text, "%s from %s, resource 0x%lx", name, request, error->resourceid);
    std::string &errors = unreported()[display];
    errors += errors.empty() ? text : std::string("; then ") + text;
    return 0;
}

// the first `count` values of a 32-bit property of a window, or nothing if it has none such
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

// a message to the window manager about a window, as EWMH has pagers send them
void tell_window_manager(Display *display, Window window, const char *message, std::array<long, 5> data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// the source a message says it comes from: a pager, for a person's action through another tool
constexpr long from_a_pager = 2;

std::string hex(Window window)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

} // namespace

XClient::XClient(const std::string &display) : display_(XOpenDisplay(display.c_str()))
{
    if (!display_)
        throw std::runtime_error("the test's own X client cannot open display " + display);
    XSetErrorHandler(record_error);
}

XClient::~XClient()
{
    XSync(display_, False);
    const auto errors = unreported().find(display_);
    if (errors != unreported().end()) {
        ADD_FAILURE() << "X error in the test's own client: " << errors->second;
        unreported().erase(errors);
    }
    XCloseDisplay(display_);
}

void XClient::sync(const std::string &what) const
{
    XSync(display_, False);
    const auto errors = unreported().find(display_);
    if (errors == unreported().end())
        return;
    const std::string text = errors->second;
    unreported().erase(errors);
    throw std::runtime_error("X error in the test's own client while " + what + ": " + text);
}

XClient::Geometry XClient::geometry(Window window) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window, &a);
    sync("reading the geometry of window " + hex(window));
    return {a.x, a.y, a.width, a.height};
}

Window XClient::find(const std::string &title) const
{
    // depth first from the root: a managed window is a child of its frame, or deeper. Other
    // clients are held off meanwhile, so that no window goes while the tree is walked.
    XGrabServer(display_);
    std::vector<Window> left{DefaultRootWindow(display_)};
    Window found = 0;
    while (!left.empty() && !found) {
        const Window window = left.back();
        left.pop_back();
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count))
            continue;
        for (unsigned int i = 0; i < count && !found; ++i) {
            char *name = nullptr;
            if (XFetchName(display_, children[i], &name) && name && name == title)
                found = children[i];
            XFree(name);
            left.push_back(children[i]);
        }
        XFree(children);
    }
    XUngrabServer(display_);
    sync("looking for a window titled \"" + title + "\"");
    return found;
}

Window XClient::window_manager() const
{
    const auto check = property(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    sync("looking for a window manager");
    return check ? (*check)[0] : 0;
}

Window XClient::active_window() const
{
    const auto active = property(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    sync("reading the active window");
    return active ? (*active)[0] : 0;
}

Window XClient::deepest_window_at(int x, int y) const
{
    Window window = DefaultRootWindow(display_), child = 0;
    int at_x = x, at_y = y;
    for (Window from = window;; from = window = child) {
        if (!XTranslateCoordinates(display_, DefaultRootWindow(display_), from, x, y, &at_x, &at_y, &child) ||
            child == 0)
            break;
    }
    sync("looking for the window at " + std::to_string(x) + ", " + std::to_string(y));
    return window;
}

XClient::Geometry XClient::on_screen(Window window) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    sync("reading where window " + hex(window) + " is");
    return {x, y, a.width, a.height};
}

Window XClient::parent(Window window) const
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    const bool walked = XQueryTree(display_, window, &root, &up, &children, &count);
    XFree(children);
    sync("looking for the parent of window " + hex(window));
    return walked ? up : 0;
}

Window XClient::frame(Window window) const
{
    for (Window up = parent(window); up != 0 && up != DefaultRootWindow(display_); up = parent(up))
        window = up;
    return window;
}

std::optional<XClient::Extents> XClient::frame_extents(Window window) const
{
    const auto extents = property(display_, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    sync("reading the frame extents of window " + hex(window));
    if (!extents)
        return std::nullopt;
    const auto &e = *extents;
    return Extents{static_cast<long>(e[0]), static_cast<long>(e[1]), static_cast<long>(e[2]), static_cast<long>(e[3])};
}

void XClient::ask_to_move_and_resize(Window window, int x, int y, int width, int height)
{
    // gravity north-west, with the position and the size given, from a pager
    const long flags = NorthWestGravity | 1L << 8 | 1L << 9 | 1L << 10 | 1L << 11 | from_a_pager << 12;
    tell_window_manager(display_, window, "_NET_MOVERESIZE_WINDOW", {flags, x, y, width, height});
    sync("asking for window " + hex(window) + " to be moved and resized");
}

void XClient::ask_to_maximise(Window window)
{
    const long add = 1;
    tell_window_manager(display_, window, "_NET_WM_STATE",
                        {add, static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                         static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), from_a_pager,
                         0});
    sync("asking for window " + hex(window) + " to be maximised");
}

void XClient::ask_to_activate(Window window)
{
    tell_window_manager(display_, window, "_NET_ACTIVE_WINDOW", {from_a_pager, CurrentTime, 0, 0, 0});
    sync("asking for window " + hex(window) + " to be made active");
}

bool XClient::wait_for_window_manager(std::chrono::milliseconds bound)
{
    const Window probe =
        XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    tell_window_manager(display_, probe, "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
    sync("asking the window manager for the frame extents of a window of the test's own");
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool answered = false;
    while (!(answered = frame_extents(probe).has_value()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    XDestroyWindow(display_, probe);
    sync("destroying the test's own window");
    return answered;
}

void XClient::ask_to_close(Window window)
{
    tell_window_manager(display_, window, "_NET_CLOSE_WINDOW", {CurrentTime, from_a_pager, 0, 0, 0});
    sync("asking for window " + hex(window) + " to be closed");
}

void XClient::press_keys(const std::vector<unsigned long> &keysyms)
{
    for (const auto keysym : keysyms)
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
    for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym)
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *keysym), False, CurrentTime);
    sync("pressing keys");
}

void XClient::listen_for_keys(Window window)
{
    // Any number of clients may select key presses on a window; only button presses are one's.
    XSelectInput(display_, window, KeyPressMask);
    sync("listening for the key presses on window " + hex(window));
}

int XClient::keys_heard(Window window)
{
    sync("hearing the key presses on window " + hex(window));
    int heard = 0;
    for (XEvent event; XCheckTypedWindowEvent(display_, window, KeyPress, &event);)
        ++heard;
    keys_heard_[window] += heard;
    return keys_heard_[window];
}

void XClient::move_pointer(int x, int y)
{
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    sync("moving the pointer");
}

void XClient::move_pointer_in_steps(int from_x, int from_y, int to_x, int to_y)
{
    for (int step = 1; step <= 10; ++step)
        move_pointer(from_x + (to_x - from_x) * step / 10, from_y + (to_y - from_y) * step / 10);
}

void XClient::hold_button(int x, int y, unsigned int button)
{
    move_pointer(x, y);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    sync("pressing button " + std::to_string(button));
}

void XClient::let_go(unsigned int button)
{
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    sync("letting go of button " + std::to_string(button));
}

void XClient::click(int x, int y, unsigned int button)
{
    hold_button(x, y, button);
    let_go(button);
}

void XClient::drag(int from_x, int from_y, int to_x, int to_y)
{
    hold_button(from_x, from_y);
    move_pointer_in_steps(from_x, from_y, to_x, to_y);
    let_go();
}

bool XClient::wholly_shown(Window window) const
{
    if (!viewable(window))
        return false;
    const Geometry inner = on_screen(window);
    for (Window up = parent(window); up != 0; up = parent(up)) {
        const Geometry outer = on_screen(up);
        if (inner.x < outer.x || inner.y < outer.y || inner.x + inner.width > outer.x + outer.width ||
            inner.y + inner.height > outer.y + outer.height)
            return false;
    }
    return true;
}

bool XClient::viewable(Window window) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window, &a);
    sync("reading the state of window " + hex(window));
    return a.map_state == IsViewable;
}

std::string XClient::title(Window window) const
{
    char *name = nullptr;
    std::string title;
    if (XFetchName(display_, window, &name) && name)
        title = name;
    XFree(name);
    sync("reading the title of window " + hex(window));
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
    sync("reading the protocols of window " + hex(window));
    return names;
}

int XClient::visual_config(Window window, int attribute) const
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    sync("reading the visual of window " + hex(window));
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    const std::unique_ptr<XVisualInfo, int (*)(void *)> visual(XGetVisualInfo(display_, VisualIDMask, &wanted, &count),
                                                               XFree);
    if (count != 1)
        throw std::runtime_error("the server knows " + std::to_string(count) + " visuals with window " + hex(window) +
                                 "'s id");
    int value = -1;
    if (glXGetConfig(display_, visual.get(), attribute, &value) != 0)
        throw std::runtime_error("GLX knows nothing of window " + hex(window) + "'s visual");
    return value;
}

void XClient::move(Window window, int x, int y)
{
    XMoveWindow(display_, window, x, y);
    sync("moving window " + hex(window));
}

void XClient::resize(Window window, int width, int height)
{
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    sync("resizing window " + hex(window));
}

void XClient::expose(Window window)
{
    XClearArea(display_, window, 0, 0, 0, 0, True);
    sync("exposing window " + hex(window));
}

void XClient::close(Window window)
{
    send_close_request(display_, window);
    sync("asking window " + hex(window) + " to close");
}

void XClient::kill_client(Window window)
{
    XKillClient(display_, window);
    sync("ending the client of window " + hex(window));
}

void XClient::minimise(Window window)
{
    XIconifyWindow(display_, window, DefaultScreen(display_));
    sync("asking for window " + hex(window) + " to be minimised");
}

void XClient::restore(Window window)
{
    // a minimised window is brought back by mapping it (ICCCM 4.1.4)
    XMapRaised(display_, window);
    sync("asking for window " + hex(window) + " to be restored");
}

int XClient::initial_state(Window window) const
{
    const std::unique_ptr<XWMHints, int (*)(void *)> hints(XGetWMHints(display_, window), XFree);
    sync("reading the hints of window " + hex(window));
    return hints && hints->flags & StateHint ? hints->initial_state : NormalState;
}

void XClient::send_configure(Window window, int width, int height)
{
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync("sending window " + hex(window) + " a ConfigureNotify of " + std::to_string(width) + "x" +
         std::to_string(height));
}

std::map<std::string, int> XClient::send_random_events(Window window, std::uint32_t seed, int count)
{
    std::mt19937 random(seed);
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // a width or height as the protocol carries it, 16 bits, with the ends of the range often
    const auto size = [&] { return chance(0.25) ? 0 : chance(1.0 / 3) ? 65535 : pick(0, 65535); };
    // most events name the window itself, so that freeglut takes them as its window's
    const auto some_window = [&] { return chance(0.875) ? window : static_cast<Window>(random()); };
    const Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    const Atom message_types[] = {
        XInternAtom(display_, "WM_PROTOCOLS", False), XInternAtom(display_, "_NET_WM_PING", False),
        XInternAtom(display_, "_NET_WM_STATE", False), XInternAtom(display_, "WM_CHANGE_STATE", False)};

    std::map<std::string, int> sent;
    for (int n = 0; n < count; ++n) {
        XEvent event;
        // random contents throughout, then the fields that say what and whom the event is for
        auto *bytes = reinterpret_cast<unsigned char *>(&event);
        for (std::size_t i = 0; i < sizeof event; ++i)
            bytes[i] = static_cast<unsigned char>(random());
        // every kind but GenericEvent, which no client may send
        event.type = pick(KeyPress, MappingNotify);
        event.xany.display = display_;
        event.xany.window = some_window();
        switch (event.type) {
        case Expose:
            event.xexpose.width = size(), event.xexpose.height = size();
            event.xexpose.count = chance(0.5) ? 0 : pick(1, 65535);
            break;
        case VisibilityNotify:
            event.xvisibility.state = chance(0.5) ? pick(VisibilityUnobscured, VisibilityFullyObscured) : pick(3, 255);
            break;
        case CreateNotify:
            event.xcreatewindow.window = some_window();
            event.xcreatewindow.width = size(), event.xcreatewindow.height = size();
            break;
        case ConfigureNotify:
            event.xconfigure.window = some_window();
            event.xconfigure.width = size(), event.xconfigure.height = size();
            break;
        case ConfigureRequest:
            event.xconfigurerequest.window = some_window();
            event.xconfigurerequest.width = size(), event.xconfigurerequest.height = size();
            break;
        case ResizeRequest:
            event.xresizerequest.width = size(), event.xresizerequest.height = size();
            break;
        case DestroyNotify:
            event.xdestroywindow.window = some_window();
            break;
        case UnmapNotify:
            event.xunmap.window = some_window();
            break;
        case MapNotify:
            event.xmap.window = some_window();
            break;
        case MapRequest:
            event.xmaprequest.window = some_window();
            break;
        case ReparentNotify:
            event.xreparent.window = some_window();
            break;
        case GravityNotify:
            event.xgravity.window = some_window();
            break;
        case CirculateNotify:
            event.xcirculate.window = some_window();
            break;
        case CirculateRequest:
            event.xcirculaterequest.window = some_window();
            break;
        case ClientMessage:
            event.xclient.message_type = chance(0.75) ? message_types[pick(0, 3)] : static_cast<Atom>(pick(1, 1000));
            event.xclient.format = 8 << pick(0, 2); // 8, 16 or 32: the server takes no other
            // freeglut closes on any client message whose first datum is WM_DELETE_WINDOW, and
            // the first 32 bits of the data are that datum in every format
            while (static_cast<std::uint32_t>(event.xclient.data.l[0]) == delete_window)
                event.xclient.data.l[0] = static_cast<long>(random());
            break;
        default:
            break;
        }
        XSendEvent(display_, window, False, NoEventMask, &event);
        ++sent[event_name(event.type)];
        if (n % 500 == 499)
            sync("sending random events, seed " + std::to_string(seed));
    }
    sync("sending random events, seed " + std::to_string(seed));
    return sent;
}

Image XClient::capture(Window window) const
{
    auto image = capture_shown(window);
    if (!image)
        throw std::runtime_error("window " + hex(window) + " is not shown, so its picture cannot be read");
    return *image;
}

std::optional<Image> XClient::capture_shown(Window window) const
{
    return capture_area(window, 0, 0, 0, 0);
}

Image XClient::capture_framed(Window window) const
{
    const Window outer = frame(window);
    const auto e = frame_extents(window).value_or(Extents{0, 0, 0, 0});
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, outer, 0, 0, &x, &y, &child);
    const auto g = geometry(window);
    auto image =
        capture_area(outer, x - static_cast<int>(e.left), y - static_cast<int>(e.top),
                     g.width + static_cast<int>(e.left + e.right), g.height + static_cast<int>(e.top + e.bottom));
    if (!image)
        throw std::runtime_error("window " + hex(window) + " is not shown, so its picture cannot be read");
    return *image;
}

std::optional<Image> XClient::capture_area(Window window, int x, int y, int width, int height) const
{
    // The window's state, its size and its picture are read with other clients held off, so
    // that it cannot be hidden or resized in between.
    XGrabServer(display_);
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window, &a);
    if (width == 0) {
        width = a.width;
        height = a.height;
    }
    // where the part asked for is on the screen, for the failure should it not lie wholly there
    int at_x = 0, at_y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &at_x, &at_y, &child);
    XWindowAttributes screen{};
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &screen);
    XImage *picture = a.map_state != IsViewable ? nullptr
                                                : XGetImage(display_, window, x, y, static_cast<unsigned>(width),
                                                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
    XUngrabServer(display_);
    sync("reading the picture of window " + hex(window) + ", " + std::to_string(width) + "x" + std::to_string(height) +
         " at " + std::to_string(at_x) + ", " + std::to_string(at_y) + " on a screen of " +
         std::to_string(screen.width) + "x" + std::to_string(screen.height) +
         " (it must lie wholly on the screen, and inside its frame)");
    if (a.map_state != IsViewable)
        return std::nullopt;
    if (!picture)
        throw std::runtime_error("XGetImage gave no picture of window " + hex(window));
    Image image = to_image(picture);
    XDestroyImage(picture);
    return image;
}
