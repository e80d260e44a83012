#pragma once

#include "files.h"
#include "image.h"
#include "process.h"
#include "servers.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace tools {

using Json = nlohmann::json;

// The browser engines that a page is shown in: Chromium's Blink, Firefox's Gecko, and WebKit,
// Safari's engine, as WebKitGTK's MiniBrowser has it.
enum class Engine { chromium, firefox, webkit };
const std::vector<Engine> &engines();
// "Chromium", "Firefox", "WebKit": as a test's name takes it
std::string engine_name(Engine engine);
inline void PrintTo(Engine engine, std::ostream *out)
{
    *out << engine_name(engine);
}
// what is missing for the engine to run here, saying what installs it; "" when nothing is
std::string missing_for(Engine engine);

// a phone's screen, as the engines' device emulation makes one: its size in CSS pixels, its
// density, and touch in place of a mouse; by default, an iPhone 15's
struct Phone {
    int width = 393, height = 852;
    double density = 3;
};

// How a page is shown: on a screen of a density, with or without WebGL, on a phone's screen,
// and with JavaScript of a test's own run before the page's.
struct PageOptions {
    std::string page = "index.html"; // the file of the folder that is opened
    double density = 1;              // a whole number
    bool webgl = true;               // turned off, as a user or a policy can
    std::optional<Phone> phone;
    std::string before_scripts;
    bool from_file = false; // opened as a file:// page, not from a web server
    // whether an error in the page's console, as well as an exception that nothing caught, fails
    // every wait at once
    bool console_errors_end_waits = true;
    // Served by Debian's nginx with the lines that docs/web.md gives a site (web/nginx.conf),
    // their Content Security Policy replaced by this one unless it is "", in place of Python's
    // file server.
    std::optional<std::string> policy;
    bool javascript = true;    // turned off, as a user or an organisation can
    std::string query;         // on the page's address, served: "?v=2"
    bool slow_network = false; // 400 kbit/s with 400 ms of latency, as DevTools emulates it: Chromium alone
    // DevTools open on a port of 127.0.0.1, for another program to drive the browser through
    // (Lighthouse): Chromium alone
    bool debugging_port = false;
};

// A page open in a browser of one engine, which starts with it and ends with it, on the tests'
// shared X server (Chromium headless): the page in the folder given, index.html, served from
// 127.0.0.1. What the page says in its console is kept from the start, as "LEVEL: TEXT"
// ("error: ...", "exception: ..." for what nothing caught).
class OpenPage {
public:
    virtual ~OpenPage() = default;
    // the value of a JavaScript expression in the page, awaited if it is a promise; throws,
    // saying why, if it throws
    virtual Json evaluate(const std::string &expression) = 0;
    // the picture in the element of this CSS selector, in device pixels, as the screen shows it
    virtual Image picture(const std::string &selector) = 0;
    // a person's drag with the mouse's left button, and with a finger, from one point of the
    // page to another, in CSS pixels
    virtual void drag(double from_x, double from_y, double to_x, double to_y) = 0;
    virtual void touch_drag(double from_x, double from_y, double to_x, double to_y) = 0;
    virtual std::vector<std::string> console() = 0;
    // the engine and its version: "Firefox 153.9.0esr"
    virtual std::string browser_version() = 0;
    // What only Chromium's DevTools can do; the other engines throw, saying so. The screen's
    // density changes under the page, as a browser's zoom or a move to another screen changes
    // it; and the bytes that loading the page fetched over the network, as sent.
    virtual void change_density(double density);
    virtual std::int64_t fetched_bytes();
    // Opens another page of the folder ("floor.html") in a new tab of the same browser, as a
    // first visit, with an empty cache, in place of this one: its console and fetches are
    // counted afresh. For a benchmark's openings, each like the last: Chromium alone.
    virtual void visit(const std::string &page);
    // the port of 127.0.0.1 that the browser's DevTools listen on, given `debugging_port`:
    // Chromium alone
    virtual int debugging_port();
    // the page's address: "http://127.0.0.1:PORT/index.html"
    virtual std::string url() = 0;
    // the path of each request that the page's server has answered, in order ("/index.html"),
    // or none for a page opened from its file
    virtual std::vector<std::string> requested() = 0;

    // Waits until the picture in the element settles, and returns it.
    Image settled_picture(const std::string &selector);
    // Waits until the picture in the element passes `shows`, for what nothing in the page can
    // say has drawn (a frame of another origin's), within the test's patience: whether it came,
    // with the last picture seen in `seen` either way.
    bool picture_that(const std::string &selector, const std::string &what,
                      const std::function<bool(const Image &)> &shows, Image &seen);
    // Waits until a JavaScript expression in the page is true, and throws, with what it last was,
    // if it does not come true within the test's patience, or if the page reports an error first.
    void wait_for(const std::string &expression);

protected:
    explicit OpenPage(bool console_errors_end_waits) : console_errors_end_waits_(console_errors_end_waits) {}
    // the browser's process, whose end fails every wait and whose account a failure gives
    virtual Process &browser() = 0;
    // throws, with what the page said, once it has reported an error that ends waits
    void throw_if_the_page_failed();
    // whether an evaluation failed only because the page went to another address meanwhile,
    // which took the question with it: a wait asks the new one again
    virtual bool navigated_away(const std::exception &) const { return false; }

private:
    bool console_errors_end_waits_;
};

std::unique_ptr<OpenPage> open_page(Engine engine, const std::string &folder, const PageOptions &options = {});

} // namespace tools
