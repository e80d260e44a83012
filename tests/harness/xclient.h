#pragma once

#include "image.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// An X client of the tests' own, doing to the viewer's window what a user and a window
// manager would, and reading back what the X server holds of it.
//
// An X error in one of its requests would make Xlib end the whole test process. Here it is
// recorded instead, and the request that made it throws, naming the error and the request;
// GoogleTest reports that as the test's failure and goes on with the next test.
class XClient {
public:
    explicit XClient(const std::string &display);
    // reports, as a failure, an error that no request has reported yet
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;
    Display *display() const { return display_; }

    // Waits until the server has handled every request made so far, through this client or
    // with Xlib on display(); throws if any of them failed. `what` says what they were for.
    void sync(const std::string &what) const;

    struct Geometry {
        int x, y, width, height;
    };
    Geometry geometry(Window window) const;
    // where the window is on the screen, and its size
    Geometry on_screen(Window window) const;
    // the window's frame: its ancestor straight under the root, which is the window itself where
    // no window manager has framed it
    Window frame(Window window) const;
    // what the window manager says its frame adds on each side (_NET_FRAME_EXTENTS), or nothing
    struct Extents {
        long left, right, top, bottom;
    };
    std::optional<Extents> frame_extents(Window window) const;
    // the window the window manager has made active (_NET_ACTIVE_WINDOW), or 0
    Window active_window() const;
    // the innermost window shown at this point of the screen
    Window deepest_window_at(int x, int y) const;
    // a window with this title, or 0 for none: straight under the root, or inside the frame
    // that a window manager gives it
    Window find(const std::string &title) const;
    // the window that a running window manager names on the root (_NET_SUPPORTING_WM_CHECK),
    // or 0 for none
    Window window_manager() const;
    std::string title(Window window) const;
    // whether the window is mapped, and its parents too: shown, unless it is covered
    bool viewable(Window window) const;
    // whether it is viewable and lies wholly inside each of its parents, the screen (the root)
    // among them, so that its whole picture can be read; a window manager may hold a window in a
    // frame smaller than itself for a while (kwin, in one of 1x1)
    bool wholly_shown(Window window) const;
    std::vector<std::string> protocols(Window window) const;
    // what GLX says of the window's visual: glXGetConfig's value of `attribute` (GLX_RGBA, ...)
    int visual_config(Window window, int attribute) const;

    void move(Window window, int x, int y);
    void resize(Window window, int width, int height);
    // asks for the whole window to be painted again, as uncovering it would
    void expose(Window window);
    // what a window manager sends when the user closes the window
    void close(Window window);
    // ends the window's client's connection to the server
    void kill_client(Window window);
    // Asks the window manager, as a pager or a tiling tool does: to move and resize the window
    // (_NET_MOVERESIZE_WINDOW), to maximise it (_NET_WM_STATE), to make it active, to close it
    // (_NET_CLOSE_WINDOW), which it does as its own close button would.
    void ask_to_move_and_resize(Window window, int x, int y, int width, int height);
    void ask_to_maximise(Window window);
    void ask_to_activate(Window window);
    void ask_to_close(Window window);
    // A person's hands, through the XTEST extension: keys pressed together and let go in the
    // other order; the pointer moved, in steps as a hand moves it; a button held down, let go,
    // or pressed and let go; a drag with button 1 held.
    void press_keys(const std::vector<unsigned long> &keysyms);
    // Hears, beside the window's own client, the key presses that reach the window from now on,
    // so that a test knows a person's keys got there; how many it has heard so far.
    void listen_for_keys(Window window);
    int keys_heard(Window window);
    void move_pointer(int x, int y);
    void move_pointer_in_steps(int from_x, int from_y, int to_x, int to_y);
    void hold_button(int x, int y, unsigned int button = 1);
    void let_go(unsigned int button = 1);
    void click(int x, int y, unsigned int button = 1);
    void drag(int from_x, int from_y, int to_x, int to_y);

    // Waits, up to `bound`, until the window manager has handled every event that came before
    // this call, as a person waits to see that it has; false if it has not. It is asked for the
    // frame extents of a window never shown (_NET_REQUEST_FRAME_EXTENTS), which it answers in turn.
    bool wait_for_window_manager(std::chrono::milliseconds bound);

    // Asks the window manager to minimise the window, as a taskbar or the frame's button does,
    // and to bring it back. Without a window manager nothing happens.
    void minimise(Window window);
    void restore(Window window);
    // the state the window's client asks to be shown in (WM_HINTS): NormalState, IconicState
    int initial_state(Window window) const;

    // Events that any client on the display may send the window (XSendEvent), which reach its
    // client marked as sent, and which freeglut acts on much as on the server's own.
    //
    // a ConfigureNotify that tells the window it now has this size
    void send_configure(Window window, int width, int height);
    // `count` events of every kind a window can be sent, with random contents drawn from `seed`:
    // the same seed sends the same events. Sizes run from 0 to 65535, with those two often.
    // None is the close request, which the window is right to obey. Returns how many of each
    // kind were sent, by name.
    std::map<std::string, int> send_random_events(Window window, std::uint32_t seed, int count);

    // the window's contents; the window must lie wholly on the screen
    Image capture(Window window) const;
    // the same, or nothing while the window is not shown
    std::optional<Image> capture_shown(Window window) const;
    // the window with its frame, as the window manager counts the frame (_NET_FRAME_EXTENTS),
    // read from the frame; that much of the frame must lie on the screen
    Image capture_framed(Window window) const;

private:
    // the window's parent, or 0 for the root
    Window parent(Window window) const;
    // the part of the window at `x`, `y` of this size, or all of it when `width` is 0
    std::optional<Image> capture_area(Window window, int x, int y, int width, int height) const;

    Display *display_;
    std::map<Window, int> keys_heard_;
};
