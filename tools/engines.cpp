/*
 * Opens a page in one of three browser engines and waits on it, with the helpers that the engines'
 * drivers build on. open_page picks the driver, and the OpenPage it gives supplies evaluate,
 * picture and console; the waits are written once on top of those, and run through the browser's
 * process. Each look of a wait reads the page's console first, so a page that has failed ends the
 * wait with its own message, not with a timeout. The helpers turn drags, pictures and expressions
 * into the forms that the drivers send and receive.
 */
#include "engine_drivers.h"

#include "settle.h"

#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/dataflow_exception.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace tools {

namespace drivers {

std::string minibrowser()
{
    for (const char *build : {"webkit2gtk-4.1", "webkitgtk-6.0"})
        if (std::string path = std::string("/usr/lib/" VIEWER_MULTIARCH "/") + build + "/MiniBrowser";
            std::filesystem::exists(path))
            return path;
    // With neither build there, the first one's path still goes back, so that missing_for has a
    // path to look for and to name.
    return "/usr/lib/" VIEWER_MULTIARCH "/webkit2gtk-4.1/MiniBrowser";
}

void connect_local(boost::asio::ip::tcp::socket &socket, int port)
{
    // to a listening socket of this machine's, which answers at once, or refuses
    try {
        socket.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    } catch (const boost::system::system_error &failed) {
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + failed.what());
    }
}

Json pointer_drag_actions(const char *type, double from_x, double from_y, double to_x, double to_y, int step_ms)
{
    Json steps = Json::array();
    steps.push_back({{"type", "pointerMove"}, {"x", std::lround(from_x)}, {"y", std::lround(from_y)}});
    steps.push_back({{"type", "pointerDown"}, {"button", 0}});
    const int count = 10;
    // Each step is worked out from the start, not from the step before, so rounding does not add
    // up, and the last lands on the end: from 5 to 30, step 1 gives 7.5, rounded to 8, and step 10
    // gives 30.
    for (int i = 1; i <= count; ++i)
        steps.push_back({{"type", "pointerMove"},
                         {"duration", step_ms},
                         {"x", std::lround(from_x + (to_x - from_x) * i / count)},
                         {"y", std::lround(from_y + (to_y - from_y) * i / count)}});
    steps.push_back({{"type", "pointerUp"}, {"button", 0}});
    return Json::array(
        {Json{{"type", "pointer"}, {"id", type}, {"parameters", {{"pointerType", type}}}, {"actions", steps}}});
}

const char *const console_recorder = R"(
(() => {
  const record = window.consoleRecord = [];
  const text = (value) => {
    if (typeof value === 'string') return value;
    try { return JSON.stringify(value) ?? String(value); } catch (e) { return String(value); }
  };
  for (const method of ['log', 'info', 'warn', 'error', 'debug']) {
    const write = console[method].bind(console);
    console[method] = (...values) => { record.push([method, values.map(text).join(' ')]); write(...values); };
  }
  // an exception is reported as the browsers' own consoles report it: unless the page's own
  // handler prevents that, which it has done once the event's dispatch is over
  addEventListener('error', (event) => {
    if (event instanceof ErrorEvent)
      setTimeout(() => event.defaultPrevented ||
        record.push(['exception', event.error ? String(event.error) : event.message]));
    else if (event.target && (event.target.src || event.target.href))
      record.push(['error', `Failed to load resource: ${event.target.src || event.target.href}`]);
  }, true);
  addEventListener('unhandledrejection', (event) => record.push(['exception', String(event.reason)]), true);
})();
)";

std::string console_line(const std::string &level, const std::string &text)
{
    // Firefox's and the page's own name for a warning, which Chromium calls one
    return (level == "warn" ? "warning" : level) + ": " + text;
}

std::string from_base64(const std::string &text)
{
    using namespace boost::archive::iterators;
    using Bytes = transform_width<binary_from_base64<std::string::const_iterator>, 8, 6>;
    // Its padding decoded as zeros, which are then dropped: whole groups of four characters
    // make whole groups of three bytes.
    const std::size_t padding = text.size() - (text.find_last_not_of('=') + 1);
    std::string whole = text;
    whole.replace(whole.size() - padding, padding, padding, 'A');
    try {
        std::string bytes(Bytes(whole.cbegin()), Bytes(whole.cend()));
        // "TQ==" has a padding of 2: it is decoded as "TQAA", three bytes, of which the last two
        // go, leaving "M". The min keeps the size from wrapping below zero for text that is
        // nothing but '='.
        bytes.resize(bytes.size() - std::min(padding, bytes.size()));
        return bytes;
    } catch (const dataflow_exception &) {
        throw std::runtime_error("a browser sent a picture that is not base64");
    }
}

std::string element_box(const std::string &selector)
{
    // Dumped as JSON, the selector becomes a quoted JavaScript string, so quotes within it do not
    // end the literal early. One that finds nothing makes the expression throw, since
    // querySelector then gives null.
    return "(() => { const r = document.querySelector(" + Json(selector).dump() +
           ").getBoundingClientRect(); return [r.x, r.y, r.width, r.height, devicePixelRatio]; })()";
}

std::string as_json(const std::string &expression)
{
    return "(async () => JSON.stringify((await (" + expression + ")) ?? null))()";
}

std::unique_ptr<WebServer> serve(const std::string &folder, const PageOptions &options)
{
    if (options.policy)
        return start_nginx(folder, *options.policy);
    return std::make_unique<FileServer>(folder);
}

} // namespace drivers

const std::vector<Engine> &engines()
{
    static const std::vector<Engine> all = {Engine::chromium, Engine::firefox, Engine::webkit};
    return all;
}

std::string engine_name(Engine engine)
{
    switch (engine) {
    case Engine::chromium:
        return "Chromium";
    case Engine::firefox:
        return "Firefox";
    case Engine::webkit:
        return "WebKit";
    }
    return "?";
}

std::string missing_for(Engine engine)
{
    const char *program = engine == Engine::chromium  ? "chromium"
                          : engine == Engine::firefox ? "firefox-esr"
                                                      : drivers::webkit_driver;
    const char *group = engine == Engine::chromium ? "web" : "browsers";
    if (!find_on_path(program))
        return std::string("no ") + program + " here: scripts/setup " + group + " installs it";
    // WebKit needs two programs, its driver and the browser which that drives. Only the first
    // thing missing is named, so another may show once that is installed.
    if (engine == Engine::webkit && !std::filesystem::exists(drivers::minibrowser()))
        return "no " + drivers::minibrowser() + " here: scripts/setup browsers installs it";
    if (!find_on_path("python3"))
        return "no python3 here: scripts/setup web installs it";
    return "";
}

void OpenPage::change_density(double)
{
    throw std::logic_error("only Chromium's DevTools can change the screen's density under a page");
}

std::int64_t OpenPage::fetched_bytes()
{
    throw std::logic_error("only Chromium's DevTools count the bytes a page fetched");
}

void OpenPage::visit(const std::string &)
{
    throw std::logic_error("only Chromium's DevTools open a page afresh in the same browser");
}

int OpenPage::debugging_port()
{
    throw std::logic_error("only Chromium opens its DevTools to another program");
}

void OpenPage::throw_if_the_page_failed()
{
    // An exception that nothing caught always fails the waits, and an error where the options
    // say so.
    const auto fails_waits = [&](const std::string &message) {
        // With console_errors_end_waits_ false, "error: x" lets a wait go on, while "exception: x"
        // still ends it.
        return message.starts_with("exception:") || (console_errors_end_waits_ && message.starts_with("error:"));
    };
    // The whole console is looked through each time, so an error from before the wait began ends
    // it too.
    for (const std::string &message : console())
        if (fails_waits(message))
            throw std::runtime_error(browser().report("the page reported an error: " + message));
}

Image OpenPage::settled_picture(const std::string &selector)
{
    // The tools:: is needed: within the class, the plain name would find this method, not the
    // function that does the waiting.
    const auto settled =
        tools::settled_picture(browser(), "the page's picture to settle", [&]() -> std::optional<Image> {
            throw_if_the_page_failed();
            return picture(selector);
        });
    if (!settled)
        throw std::runtime_error(
            browser().report("the picture in " + selector + " did not settle within " + patience_text()));
    return *settled;
}

bool OpenPage::picture_that(const std::string &selector, const std::string &what,
                            const std::function<bool(const Image &)> &shows, Image &seen)
{
    return browser().wait_until(what, [&] {
        throw_if_the_page_failed();
        // Stored before it is tested, so that the caller has the last picture even when none
        // passes. Running out of time gives false here, where settled_picture and wait_for throw.
        seen = picture(selector);
        return shows(seen);
    });
}

void OpenPage::wait_for(const std::string &expression)
{
    Json last;
    if (!browser().wait_until(expression, [&] {
            throw_if_the_page_failed();
            try {
                // Boolean() brings the value down to true or false, so the expression may yield an
                // element or another object that JSON would not carry. `last` keeps the answer for
                // the message below, and stays null if no look got one.
                return (last = evaluate("Boolean(" + expression + ")")) == true;
            } catch (const std::exception &e) {
                // The page left while it was being asked: that counts as not yet true, and the
                // wait goes on. Other failures go to the caller.
                if (navigated_away(e))
                    return false;
                throw;
            }
        }))
        throw std::runtime_error(
            browser().report("the page's " + expression + " was still " + last.dump() + " after " + patience_text()));
}

std::unique_ptr<OpenPage> open_page(Engine engine, const std::string &folder, const PageOptions &options)
{
    // Checked before a browser is started, so that the option is refused, not quietly ignored.
    if (options.slow_network && engine != Engine::chromium)
        throw std::logic_error("only Chromium's DevTools make a slow network");
    switch (engine) {
    case Engine::chromium:
        return drivers::open_chromium_page(folder, options);
    case Engine::firefox:
        return drivers::open_firefox_page(folder, options);
    case Engine::webkit:
        return drivers::open_webkit_page(folder, options);
    }
    throw std::logic_error("no such engine");
}

} // namespace tools
