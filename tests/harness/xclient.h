#pragma once

#include "image.h"

#include <X11/Xlib.h>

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
    // a window with this title, or 0 for none: straight under the root, or inside the frame
    // that a window manager gives it
    Window find(const std::string &title) const;
    // the window that a running window manager names on the root (_NET_SUPPORTING_WM_CHECK),
    // or 0 for none
    Window window_manager() const;
    std::string title(Window window) const;
    // whether the window is mapped, and its parents too: shown, unless it is covered
    bool viewable(Window window) const;
    std::vector<std::string> protocols(Window window) const;

    void move(Window window, int x, int y);
    void resize(Window window, int width, int height);
    // asks for the whole window to be painted again, as uncovering it would
    void expose(Window window);
    // what a window manager sends when the user closes the window
    void close(Window window);
    // ends the window's client's connection to the server
    void kill_client(Window window);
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

private:
    Display *display_;
};
