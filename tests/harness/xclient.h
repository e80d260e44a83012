#pragma once

#include <X11/Xlib.h>

#include "wait.h"

#include <string>

namespace harness {

// The connection of the tests' own X client, through which they do to the viewer's window what
// a user and a window manager would, and read back what the X server holds of it: the other
// harness files take it as their first argument.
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
    // what wakes a wait when the server tells this client of a window's being mapped, moved,
    // resized or given a property, as it does of a window the client watches (watch()); the
    // tests ask the server for a window's state and never read it from these events, which the
    // wakeup's drain discards; events of other kinds are left for their readers
    tools::Wakeup wakeup() const;
    // Selects the events of `window`'s being mapped, moved, resized and given properties, for
    // wakeup() to be woken by.
    void watch(Window window) const;

private:
    Display *display_;
};

// a window's id as X writes it, "0x1a00002", for a failure
std::string window_id(Window window);

} // namespace harness
