/*
 * Acts on windows in two ways: some functions have the X server do the thing directly, others send
 * a message for a running window manager to act on. Each request is followed by a sync that
 * carries a phrase saying what was asked. For a message to the window manager, that does not mean
 * it has acted; wait_for_window_manager is there for that, as it puts a question of its own and
 * waits for the answer.
 */
#include "window_manager.h"

#include "window_tree.h"
#include "xwindow.h"

#include <X11/Xutil.h>

#include <array>

using namespace tools;

namespace harness {

namespace {

void tell_window_manager(Display *display, Window window, const char *message, std::array<long, 5> data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    // The event goes to the root window, with the window concerned named inside it. These two
    // masks are what EWMH asks for: the window manager is the client that has selected redirection
    // on the root.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// the source a message says it comes from: a pager, for a person's action through another tool
constexpr long from_a_pager = 2;

} // namespace

void move(XClient &client, Window window, int x, int y)
{
    XMoveWindow(client.display(), window, x, y);
    client.sync("moving window " + window_id(window));
}

void resize(XClient &client, Window window, int width, int height)
{
    XResizeWindow(client.display(), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    client.sync("resizing window " + window_id(window));
}

void expose(XClient &client, Window window)
{
    // A width and height of 0 reach to the window's far edges, and True asks for Expose events as
    // well as the clearing.
    XClearArea(client.display(), window, 0, 0, 0, 0, True);
    client.sync("exposing window " + window_id(window));
}

void close(XClient &client, Window window)
{
    send_close_request(client.display(), window);
    client.sync("asking window " + window_id(window) + " to close");
}

void kill_client(XClient &client, Window window)
{
    XKillClient(client.display(), window);
    client.sync("ending the client of window " + window_id(window));
}

void minimise(XClient &client, Window window)
{
    XIconifyWindow(client.display(), window, DefaultScreen(client.display()));
    client.sync("asking for window " + window_id(window) + " to be minimised");
}

void restore(XClient &client, Window window)
{
    // a minimised window is brought back by mapping it (ICCCM 4.1.4)
    XMapRaised(client.display(), window);
    client.sync("asking for window " + window_id(window) + " to be restored");
}

// The low byte of the flags is the gravity, bits 8 to 11 say that x, y, width and height are
// given, and the source starts at bit 12. Together that is 0x1 + 0xF00 + 0x2000 = 0x2F01.
void ask_to_move_and_resize(XClient &client, Window window, int x, int y, int width, int height)
{
    // gravity north-west, with the position and the size given, from a pager
    const long flags = NorthWestGravity | 1L << 8 | 1L << 9 | 1L << 10 | 1L << 11 | from_a_pager << 12;
    tell_window_manager(client.display(), window, "_NET_MOVERESIZE_WINDOW", {flags, x, y, width, height});
    client.sync("asking for window " + window_id(window) + " to be moved and resized");
}

void ask_to_maximise(XClient &client, Window window)
{
    const long add = 1;
    // One message can carry two states, so both directions are asked for together and the window
    // need not pass through being maximised in one only.
    tell_window_manager(client.display(), window, "_NET_WM_STATE",
                        {add, static_cast<long>(XInternAtom(client.display(), "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                         static_cast<long>(XInternAtom(client.display(), "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
                         from_a_pager, 0});
    client.sync("asking for window " + window_id(window) + " to be maximised");
}

void ask_to_activate(XClient &client, Window window)
{
    tell_window_manager(client.display(), window, "_NET_ACTIVE_WINDOW", {from_a_pager, CurrentTime, 0, 0, 0});
    client.sync("asking for window " + window_id(window) + " to be made active");
}

void ask_to_close(XClient &client, Window window)
{
    // The timestamp comes first here and the source second, the reverse of _NET_ACTIVE_WINDOW
    // above.
    tell_window_manager(client.display(), window, "_NET_CLOSE_WINDOW", {CurrentTime, from_a_pager, 0, 0, 0});
    client.sync("asking for window " + window_id(window) + " to be closed");
}

bool wait_for_window_manager(XClient &client, std::chrono::milliseconds bound)
{
    // An InputOnly window must have a depth and a border width of 0. It is never mapped, so
    // nothing appears on the screen.
    const Window probe = XCreateWindow(client.display(), DefaultRootWindow(client.display()), 0, 0, 1, 1, 0, 0,
                                       InputOnly, CopyFromParent, 0, nullptr);
    // the answer is a property set on it, which the server tells of
    client.watch(probe);
    // Sent after the watch is set, or the answer could come before the server was told to report
    // changes, and nothing would wake the wait.
    tell_window_manager(client.display(), probe, "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
    client.sync("asking the window manager for the frame extents of a window of the test's own");
    // Any extents count as an answer, even all zeros. Without a window manager the property never
    // appears and the wait runs to its bound; the probe is destroyed either way.
    const bool answered = tools::wait_until([&] { return decoration_extents(client, probe).has_value(); }, bound,
                                            {.fds = {client.wakeup()}, .every_change_wakes = true});
    XDestroyWindow(client.display(), probe);
    client.sync("destroying the test's own window");
    return answered;
}

} // namespace harness
