#pragma once

#include "files.h"
#include "image.h"
#include "process.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

using Json = nlohmann::json;

// A web server on 127.0.0.1 that serves one folder.
class WebServer : public Process {
public:
    // the address of a file in the folder: "http://127.0.0.1:PORT/index.html"
    std::string url(const std::string &file) const { return "http://127.0.0.1:" + port_ + "/" + file; }
    // the path of each request it has answered, in order: "/index.html"
    std::vector<std::string> requested() const;

protected:
    WebServer(const Command &command, std::string name) : Process(command, std::move(name)) {}
    // where it writes a line for each request, as "GET /index.html HTTP/1.1" has it
    virtual std::string request_log() const = 0;
    std::string port_;
};

// A static file server, serving its folder as any server would: Python's own, on a port the
// system picks.
class FileServer : public WebServer {
public:
    explicit FileServer(const std::string &folder);

private:
    std::string request_log() const override { return errors(); }
};

// Chromium's switches that have WebGL drawn by the CPU (SwiftShader), as Mesa's llvmpipe draws
// the desktop's frames: every browser that shows the page in a test takes them.
const std::vector<std::string> &software_webgl();

// The one judge of what a page says in its console, in any engine, as "LEVEL: TEXT": whether it
// fails the waits. An exception that nothing caught ("exception: ...") always does, and an error
// ("error: ...") where `console_errors` says so.
bool fails_waits(const std::string &message, bool console_errors);

// the bytes that base64 text stands for (the browsers' pictures come so)
std::string from_base64(const std::string &text);

// An expression whose value is the box of the element that `selector` finds, in CSS pixels, and
// the page's device pixel ratio: [x, y, width, height, ratio]. An element not laid out (hidden,
// as the canvas is until the program runs) has no width and height.
std::string element_box(const std::string &selector);

namespace detail {
// what the browser is started with: a profile of its own, and the two pipes between it and the
// test, made before it starts
struct BrowserSetup {
    BrowserSetup();
    TempDir profile;
    // Chromium's TMPDIR. There it makes a folder for the socket that keeps its profile to one
    // browser, which it removes only when it closes by itself: a browser that is killed would
    // leave it behind. (The socket's path must be short, so it is not made in the profile.)
    TempDir temporary;
    Descriptor browser_reads, test_writes, test_reads, browser_writes;

private:
    explicit BrowserSetup(const std::array<int, 4> &fds);
};
} // namespace detail

// Chromium, headless, drawing WebGL in software (SwiftShader), driven through the DevTools
// protocol over a pair of pipes (its descriptors 3 and 4) as a test's user. Its messages to the
// test are kept in order, the events among them for the tabs that await them. Once a page reports
// an error, whatever a test awaits fails at once, saying what the page said.
class Browser : private detail::BrowserSetup, public Process {
public:
    struct Options {
        // more of Chromium's switches: "--force-device-scale-factor=2", "--disable-webgl"
        std::vector<std::string> switches;
        // Whether an error in a page's console, as well as an exception that nothing caught,
        // fails every wait at once. A test of what a page says when it fails leaves the
        // console to itself, and reads it.
        bool console_errors_end_waits = true;
    };
    explicit Browser(const Options &options);
    Browser() : Browser(Options{}) {}

    // What the browser answered a command with, when it refused it.
    struct Refusal : std::runtime_error {
        Refusal(const std::string &what, Json said) : std::runtime_error(what), error(std::move(said)) {}
        Json error; // {"code": -32000, "message": "..."}
    };
    // whether Chromium refused to evaluate only because the page went to another address as it
    // was asked, which took the question with it
    static bool navigated_away(const std::exception &failure);
    // Sends a command to the browser, or to a tab's session, and waits for its answer: its
    // result, or a Refusal with the browser's error.
    Json call(const std::string &method, const Json &parameters = Json::object(), const std::string &session = "");
    // Waits for the next event `method` of the session after the `seen` first of its messages,
    // returning its parameters, and moves `seen` past it.
    Json wait_for_event(const std::string &method, const std::string &session, std::size_t &seen);
    // every event that the browser has sent so far
    const std::vector<Json> &events() { return receive(), events_; }

protected:
    // An error in any page (in its console, unless told otherwise) fails every wait at once,
    // with the error.
    std::string why_waits_fail() const override;

private:
    Json await(const std::string &what, const std::function<const Json *()> &found);
    // takes in what the browser has sent; whether anything had come
    bool receive();

    std::string unread_;
    std::vector<Json> answers_, events_;
    int next_id_ = 1;
    bool console_errors_end_waits_;
};

// A tab of the browser, opened on a page and left once the page has loaded, and closed with
// this. What the page says in its console and what it fetches are recorded from the start.
class Tab {
public:
    // a phone's screen, as DevTools' device emulation makes one: its size in CSS pixels, its
    // density, and touch in place of a mouse; by default, an iPhone 15's
    struct Phone {
        int width = 393, height = 852;
        double density = 3;
    };
    struct Options {
        // a network, as DevTools' emulation makes one: its latency, and its throughput each way
        struct Network {
            double latency_ms = 400, bytes_per_second = 50'000; // 400 kbit/s
        };
        bool no_cache = false;          // fetch everything afresh, as a first visit does
        std::optional<Network> network; // a slow one, in place of the machine's own
        std::string before_scripts;     // JavaScript run in the page before its own
        std::optional<Phone> phone;     // the page opened on a phone's screen
        bool javascript = true;         // the page's own scripts run: a test's evaluate runs either way
    };
    Tab(Browser &browser, const std::string &url, const Options &options);
    Tab(Browser &browser, const std::string &url) : Tab(browser, url, Options{}) {}
    ~Tab();
    Tab(const Tab &) = delete;
    Tab &operator=(const Tab &) = delete;

    // the value of a JavaScript expression in the page; throws, saying why, if it throws
    Json evaluate(const std::string &expression);
    // the picture in the page's element of this CSS selector, as the screen shows it
    Image picture(const std::string &selector);
    // Waits until the picture in the element settles, and returns it.
    Image settled_picture(const std::string &selector);
    // A person's drag with the mouse's left button from one point of the page to another.
    void drag(double from_x, double from_y, double to_x, double to_y);
    // The screen's density changes under the page, as a browser's zoom or a move to another
    // screen changes it.
    void change_density(double density);
    // The same drag with a finger, on a page opened on a phone.
    void touch_drag(double from_x, double from_y, double to_x, double to_y);
    // Waits until a JavaScript expression in the page is true, and throws, with what it last
    // was, if it does not come true within the test's patience.
    void wait_for(const std::string &expression);
    // every message of the page's console so far, as "LEVEL: TEXT"
    std::vector<std::string> console();
    // the bytes that loading the page fetched over the network, as sent (compressed or not)
    std::int64_t fetched_bytes();

private:
    Browser &browser_;
    std::string target_, session_;
};

} // namespace tools
