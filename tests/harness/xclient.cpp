// gtest goes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "xclient.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace harness {

namespace {

// Xlib hands its error handler no pointer of the caller's, so errors wait here, keyed by
// connection. An entry stands only while something is unreported: sync() and the destructor erase
// what they report.
std::map<Display *, std::string> &unreported()
{
    static std::map<Display *, std::string> errors;
    return errors;
}

// Xlib calls this while it reads from the server, so it makes no request of its own. Returning
// lets the process go on, where Xlib's default handler would exit.
int record_error(Display *display, XErrorEvent *error)
{
    char name[256], request[256];
    XGetErrorText(display, error->error_code, name, sizeof name);
    // The request's name is looked up by its opcode as text: 8 gives X_MapWindow, and an opcode
    // the database lacks falls back to "request N".
    XGetErrorDatabaseText(display, "XRequest", std::to_string(error->request_code).c_str(),
                          ("request " + std::to_string(error->request_code)).c_str(), request, sizeof request);
    char text[640];
    std::snprintf(text, sizeof text, "%s from %s, resource 0x%lx", name, request, error->resourceid);
    std::string &errors = unreported()[display];
    errors += errors.empty() ? text : std::string("; then ") + text;
    return 0;
}

} // namespace

std::string window_id(Window window)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

XClient::XClient(const std::string &display) : display_(XOpenDisplay(display.c_str()))
{
    if (!display_)
        throw std::runtime_error("the test's own X client cannot open display " + display);
    // The handler is set for the whole process, not for this connection.
    XSetErrorHandler(record_error);
}

tools::Wakeup XClient::wakeup() const
{
    // The drain holds the bare connection, so it must not run once the client is destroyed.
    return {.fd = ConnectionNumber(display_), .drain = [display = display_] {
                const auto of_a_change = [](Display *, XEvent *event, XPointer) -> Bool {
                    switch (event->type) {
                    case ConfigureNotify:
                    case MapNotify:
                    case UnmapNotify:
                    case ReparentNotify:
                    case GravityNotify:
                    case PropertyNotify:
                        return True;
                    default:
                        return False;
                    }
                };
                XEventsQueued(display, QueuedAfterReading);
                bool came = false;
                // One change is enough for true; a wake that brought only other events or replies
                // gives false.
                for (XEvent event; XCheckIfEvent(display, &event, of_a_change, nullptr);)
                    came = true;
                return came;
            }};
}

void XClient::watch(Window window) const
{
    XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
    // Errors arrive asynchronously, so a bad window id throws here and not at some later request.
    sync("watching window " + window_id(window));
}

XClient::~XClient()
{
    // Brings in the errors of requests still buffered; a destructor must not throw, hence the
    // recorded failure.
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
    // Erased before the throw, so that neither the next sync nor the destructor reports it again.
    unreported().erase(errors);
    throw std::runtime_error("X error in the test's own client while " + what + ": " + text);
}

} // namespace harness
