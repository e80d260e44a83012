#pragma once

// What the three engines' drivers share (engines.cpp), and the page each opens (chromium.cpp,
// firefox.cpp, webkit.cpp): for the engines alone, not for the tests.

#include "engines.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tools::drivers {

// WebKitGTK's WebDriver, and its own browser, which that drives: of its GTK 3 build, or of its
// GTK 4 one
inline constexpr char webkit_driver[] = "WebKitWebDriver";
std::string minibrowser();

// Connects `socket` to a port of 127.0.0.1 that a program of the harness listens on: throws,
// with the system's words, where nothing does.
void connect_local(boost::asio::ip::tcp::socket &socket, int port);

// A drag from one point of the page to another by a pointer of this type ("mouse", "touch"), as
// WebDriver's actions say it, in both Firefox's and WebKit's driver: down, ten steps of
// step_ms each, as a hand moves, and up.
Json pointer_drag_actions(const char *type, double from_x, double from_y, double to_x, double to_y, int step_ms);

// A page whose driver speaks WebDriver, Firefox's and WebKit's: a person's drags go to it as
// WebDriver's actions, and a server of the harness's, if one serves it, says what was asked of
// it.
class WebDriverPage : public OpenPage {
public:
    void drag(double from_x, double from_y, double to_x, double to_y) override
    {
        perform(pointer_drag_actions("mouse", from_x, from_y, to_x, to_y, step_ms_));
    }
    void touch_drag(double from_x, double from_y, double to_x, double to_y) override
    {
        perform(pointer_drag_actions("touch", from_x, from_y, to_x, to_y, step_ms_));
    }
    std::vector<std::string> requested() override
    {
        return server_ ? server_->requested() : std::vector<std::string>{};
    }

protected:
    // with `step_ms` between the steps of a drag
    WebDriverPage(bool console_errors_end_waits, int step_ms) : OpenPage(console_errors_end_waits), step_ms_(step_ms) {}
    // has the driver perform these actions, and release what they press
    virtual void perform(const Json &actions) = 0;

    std::unique_ptr<WebServer> server_; // the page's, unless it is opened from its file

private:
    int step_ms_;
};

// The recorder of a page's console, run before the page's own script where the browser passes
// no console on (WebKit's driver): each message kept as [level, text] in window.consoleRecord.
extern const char *const console_recorder;

// What a page said in its console, as every engine's page keeps it: "LEVEL: TEXT", its level
// as the page's console names it ("log", "warning", "error"), or "exception" for what nothing
// caught.
std::string console_line(const std::string &level, const std::string &text);

// the bytes that base64 text stands for (the browsers' pictures come so)
std::string from_base64(const std::string &text);

// An expression whose value is the box of the element that `selector` finds, in CSS pixels, and
// the page's device pixel ratio: [x, y, width, height, ratio]. An element not laid out (hidden,
// as the canvas is until the program runs) has no width and height.
std::string element_box(const std::string &selector);

// an expression whose value is the JSON text of the expression's, once it is settled
// (undefined as null), for a driver that passes values on as strings
std::string as_json(const std::string &expression);

// the server of a page's folder, as the options ask: nginx, or Python's file server
std::unique_ptr<WebServer> serve(const std::string &folder, const PageOptions &options);

std::unique_ptr<OpenPage> open_chromium_page(const std::string &folder, const PageOptions &options);
std::unique_ptr<OpenPage> open_firefox_page(const std::string &folder, const PageOptions &options);
std::unique_ptr<OpenPage> open_webkit_page(const std::string &folder, const PageOptions &options);

} // namespace tools::drivers
