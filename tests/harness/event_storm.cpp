#include "event_storm.h"

#include <random>

namespace harness {

namespace {

// X numbers its events from 2, since 0 and 1 mark errors and replies, so the table's first two
// entries are null. The order must follow X.h, as the type is the index.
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

} // namespace

void send_configure(XClient &client, Window window, int width, int height)
{
    // Zeroed, so the position, border width, sibling and override-redirect flag all go out as 0.
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events that client selected.
    XSendEvent(client.display(), window, False, NoEventMask, &event);
    client.sync("sending window " + window_id(window) + " a ConfigureNotify of " + std::to_string(width) + "x" +
                std::to_string(height));
}

namespace {

// Random events for one window from one seed, each with random contents throughout and then the
// fields that say what and whom it is for; the same seed makes the same events.
class RandomEvents {
public:
    RandomEvents(XClient &client, Window window, std::uint32_t seed)
        : client_(client), window_(window), random_(seed),
          delete_window_(XInternAtom(client.display(), "WM_DELETE_WINDOW", False)),
          message_types_{XInternAtom(client.display(), "WM_PROTOCOLS", False),
                         XInternAtom(client.display(), "_NET_WM_PING", False),
                         XInternAtom(client.display(), "_NET_WM_STATE", False),
                         XInternAtom(client.display(), "WM_CHANGE_STATE", False)}
    {
    }

    XEvent next()
    {
        XEvent event;
        auto *bytes = reinterpret_cast<unsigned char *>(&event);
        for (std::size_t i = 0; i < sizeof event; ++i)
            bytes[i] = static_cast<unsigned char>(random_());
        // every kind but GenericEvent, which no client may send
        event.type = pick(KeyPress, MappingNotify);
        event.xany.display = client_.display();
        event.xany.window = some_window();
        aim(event);
        return event;
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // a width or height as the protocol carries it, 16 bits, with the ends of the range often
    int size() { return chance(0.25) ? 0 : chance(1.0 / 3) ? 65535 : pick(0, 65535); }
    // most events name the window itself, so that freeglut takes them as its window's
    Window some_window() { return chance(0.875) ? window_ : static_cast<Window>(random_()); }

    // the fields of its kind that say whom, and how large, it is
    void aim(XEvent &event)
    {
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
            event.xclient.message_type = chance(0.75) ? message_types_[pick(0, 3)] : static_cast<Atom>(pick(1, 1000));
            event.xclient.format = 8 << pick(0, 2); // 8, 16 or 32: the server takes no other
            // freeglut closes on any client message whose first datum is WM_DELETE_WINDOW, and
            // the first 32 bits of the data are that datum in every format
            while (static_cast<std::uint32_t>(event.xclient.data.l[0]) == delete_window_)
                event.xclient.data.l[0] = static_cast<long>(random_());
            break;
        default:
            break;
        }
    }

    XClient &client_;
    Window window_;
    std::mt19937 random_;
    Atom delete_window_;
    Atom message_types_[4];
};

} // namespace

std::map<std::string, int> send_random_events(XClient &client, Window window, std::uint32_t seed, int count)
{
    RandomEvents events(client, window, seed);
    std::map<std::string, int> sent;
    for (int n = 0; n < count; ++n) {
        XEvent event = events.next();
        XSendEvent(client.display(), window, False, NoEventMask, &event);
        ++sent[event_name(event.type)];
        if (n % 500 == 499)
            client.sync("sending random events, seed " + std::to_string(seed));
    }
    client.sync("sending random events, seed " + std::to_string(seed));
    return sent;
}

} // namespace harness
