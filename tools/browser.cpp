/*
 * Runs a local file server and a headless Chromium for tests, and drives the browser as a user
 * would. A command goes out through one pipe as JSON ended by a NUL; what comes back through the
 * other is split by receive into answers and events, both kept for the browser's life. Tab turns
 * its methods into commands for its own session, and reads its console and traffic from the
 * browser's shared event list. Waits go through wait_until, which a page's error can end early. A
 * tab holds a reference to its browser, so the browser must outlive it.
 */
#include "browser.h"

#include "settle.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <stdexcept>

namespace tools {

namespace {

// Port 0 has the system pick a free port, so servers of tests that run side by side do not
// collide. The port is known only once the server has said it.
Command file_server(const std::string &folder)
{
    // unbuffered, so that the line with its port comes as soon as it listens
    return Command{.program = "python3",
                   .arguments = {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"},
                   .environment = {{"LD_PRELOAD", std::nullopt}}};
}

} // namespace

std::string from_base64(const std::string &text)
{
    std::array<int, 256> value;
    // 0 is the value of 'A', so -1 marks what is outside the alphabet. Line breaks are outside it
    // too, and are refused.
    value.fill(-1);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A plain char may be negative, so it is made unsigned before it indexes the table, here and
    // in the lookup below.
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    std::string bytes;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0)
            throw std::runtime_error("a browser sent a picture that is not base64");
        // Bits already written shift up and at last fall off the top, which is well defined for an
        // unsigned; only the lowest `count` are still to be used.
        bits = bits << 6 | static_cast<unsigned>(v);
        // A byte is written as soon as eight bits wait. For "TWE=": T (19) leaves 6 bits, W (22)
        // makes 12, so 'M' goes out and 4 stay; E (4) makes 10, so 'a' goes out. The last 2 bits
        // are padding and are dropped.
        if ((count += 6) >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>(bits >> count & 0xff));
        }
    }
    return bytes;
}

const std::vector<std::string> &software_webgl()
{
    // Built on the first call and shared after it. chromium() takes begin() and end() from two
    // separate calls, which works because both return this same vector.
    static const std::vector<std::string> switches = {"--use-angle=swiftshader", "--enable-unsafe-swiftshader"};
    return switches;
}

std::vector<std::string> WebServer::requested() const
{
    // The iterators point into the log, so it needs a name that lives as long as the loop.
    const std::string log = request_log();
    // A line with "GET /index.html HTTP/1.1" in it gives /index.html; text without a quoted
    // request is passed over.
    const std::regex request(R"re("[A-Z]+ (\S+) HTTP/)re");
    std::vector<std::string> paths;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), request); it != std::sregex_iterator(); ++it)
        paths.push_back((*it)[1]);
    return paths;
}

FileServer::FileServer(const std::string &folder) : WebServer(file_server(folder), "the file server")
{
    const std::regex listening(R"(Serving HTTP on \S+ port (\d+))");
    std::smatch found;
    // it says so, on its output, which wakes the wait
    if (!wait_until("it to listen",
                    [&] {
                        // The match points into `said`, so the port is copied out before `said`
                        // goes. The comma then makes the condition true whatever the assignment
                        // returns.
                        const std::string said = output();
                        return std::regex_search(said, found, listening) && (port_ = found[1], true);
                    },
                    patience, {.every_change_wakes = true}))
        throw std::runtime_error(report("the file server did not say where it listens within " + patience_text()));
}

namespace detail {

namespace {

// commands' pipe, then answers' pipe: each read end, then write end
std::array<int, 4> browser_pipes()
{
    int commands[2], answers[2];
    // Close-on-exec keeps the ends out of programs that are not handed them. An end held open
    // elsewhere would keep the pipe from ending with the browser.
    if (pipe2(commands, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe to the browser: ") + std::strerror(errno));
    if (pipe2(answers, O_CLOEXEC) != 0) {
        // close may change errno, so the reason is kept before the first pipe is given back.
        const int error = errno;
        close(commands[0]);
        close(commands[1]);
        throw std::runtime_error(std::string("cannot make a pipe from the browser: ") + std::strerror(error));
    }
    // The test reads what has come, and waits in its own way.
    fcntl(answers[0], F_SETFL, O_NONBLOCK);
    return {commands[0], commands[1], answers[0], answers[1]};
}

} // namespace

BrowserSetup::BrowserSetup() : BrowserSetup(browser_pipes())
{
}

// The order must match what browser_pipes returns: the browser reads commands from the first and
// writes answers to the last, and the test holds the two between.
BrowserSetup::BrowserSetup(const std::array<int, 4> &fds)
    : browser_reads(fds[0]), test_writes(fds[1]), test_reads(fds[2]), browser_writes(fds[3])
{
}

} // namespace detail

namespace {

Command chromium(const detail::BrowserSetup &setup, const std::vector<std::string> &switches)
{
    std::vector<std::string> arguments = {
        "--headless", "--remote-debugging-pipe", "--user-data-dir=" + setup.profile.path("profile"),
        // room for the page's largest window, and nothing the browser would do for itself
        "--window-size=1280,1024", "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-extensions", "--disable-sync"};
    arguments.insert(arguments.end(), software_webgl().begin(), software_webgl().end());
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.push_back("about:blank");
    // Chromium runs as root only without its sandbox (as CI runs the tests).
    if (geteuid() == 0)
        arguments.insert(arguments.begin(), "--no-sandbox");
    // The order in pass_fds counts: Chromium reads commands from descriptor 3 and writes answers
    // to 4.
    return Command{.program = "chromium",
                   .arguments = arguments,
                   // what the sanitized build preloads into the tests is theirs, not the browser's
                   .environment = {{"LD_PRELOAD", std::nullopt}, {"TMPDIR", setup.temporary.path("")}},
                   .own_group = true,
                   .pass_fds = {setup.browser_reads.get(), setup.browser_writes.get()}};
}

} // namespace

// BrowserSetup is the first base, so the folders and pipes exist when chromium() names them for
// the Process. Bases are destroyed in reverse, so the folders also outlast the Process. Swapping
// the two would break both.
Browser::Browser(const Options &options)
    : Process(chromium(*this, options.switches), "Chromium"),
      console_errors_end_waits_(options.console_errors_end_waits)
{
    // The browser has its own copies of its ends now: with the test's closed, the answers'
    // pipe ends with the browser.
    browser_reads.close();
    browser_writes.close();
}

bool Browser::receive()
{
    char buffer[65536];
    bool came = false;
    for (;;) {
        // The read end does not block, so this ends with an error once the pipe is empty, or with
        // 0 once the browser has closed its end.
        const ssize_t got = read(test_reads.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        unread_.append(buffer, static_cast<std::size_t>(got));
        came = true;
    }
    // each message ends with a NUL
    std::size_t end;
    // A read can stop in the middle of a message. What follows the last NUL stays in unread_ until
    // a later read completes it, so true from here means that bytes came, not that a whole message
    // did.
    while ((end = unread_.find('\0')) != std::string::npos) {
        Json message = Json::parse(unread_.substr(0, end));
        unread_.erase(0, end + 1);
        (message.contains("id") ? answers_ : events_).push_back(std::move(message));
    }
    return came;
}

Json Browser::await(const std::string &what, const std::function<const Json *()> &found)
{
    const Json *message = nullptr;
    // what comes from the browser comes through the pipe
    const Wakeups pipe{.fds = {{.fd = test_reads.get(), .drain = [this] { return receive(); }}},
                       .every_change_wakes = true};
    const auto come = [&] { return (message = found()) != nullptr; };
    if (!wait_until(what, come, patience, pipe))
        throw std::runtime_error(report("Chromium sent no " + what + " within " + patience_text()));
    // Returned as a copy: the pointer leads into answers_ or events_, which may move their
    // elements when the next message is added.
    return *message;
}

Json Browser::call(const std::string &method, const Json &parameters, const std::string &session)
{
    const int id = next_id_++;
    Json command = {{"id", id}, {"method", method}, {"params", parameters}};
    // Without a sessionId the command is for the browser itself, as Target.createTarget is.
    if (!session.empty())
        command["sessionId"] = session;
    const std::string text = command.dump() + '\0';
    // A pipe may take only part of a long command, so the rest is sent from where the last write
    // stopped.
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = write(test_writes.get(), text.data() + sent, text.size() - sent);
        if (wrote < 0)
            throw std::runtime_error(report("cannot send " + method + " to Chromium: " + std::strerror(errno)));
        sent += static_cast<std::size_t>(wrote);
    }
    const Json answer = await("answer to " + method, [&]() -> const Json * {
        // Earlier answers stay in the list, so the id picks out this command's. Ids count up from
        // 1 and are not used twice.
        for (const Json &a : answers_)
            if (a["id"] == id)
                return &a;
        return nullptr;
    });
    if (answer.contains("error"))
        throw Refusal("Chromium refused " + method + " " + parameters.dump() + ": " + answer["error"].dump(),
                      answer["error"]);
    return answer["result"];
}

// A failure of another type, such as a wait that ran out, makes the cast null and the result
// false.
bool Browser::navigated_away(const std::exception &failure)
{
    const auto *refusal = dynamic_cast<const Refusal *>(&failure);
    return refusal && refusal->error.value("message", "") == "Inspected target navigated or closed";
}

Json Browser::wait_for_event(const std::string &method, const std::string &session, std::size_t &seen)
{
    // The search may run many times as messages come, and `seen` lets each run go on where the
    // last stopped. With `seen` at 4 and the match at index 6, it returns that event's parameters
    // and leaves 7; events 4 and 5 are skipped for good.
    return await(method + " event", [&]() -> const Json * {
        for (; seen < events_.size(); ++seen) {
            const Json &e = events_[seen];
            if (e["method"] == method && e.value("sessionId", "") == session)
                return &events_[seen++]["params"];
        }
        return nullptr;
    });
}

namespace {

// what an event shows in a page's console, as "LEVEL: TEXT", if it is a console message
std::optional<std::string> console_message(const Json &event)
{
    const Json &p = event["params"];
    if (event["method"] == "Runtime.consoleAPICalled") {
        // console.log("a", 1) becomes "log: a 1".
        std::string text = p["type"].get<std::string>() + ":";
        for (const Json &argument : p["args"]) {
            // Strings go in bare, since dump would quote them. An argument without a JSON value,
            // such as a function, is shown by its description, or as "?" if it has none.
            const Json value = argument.value("value", Json());
            text += ' ';
            text += value.is_string() ? value.get<std::string>()
                    : value.is_null() ? argument.value("description", "?")
                                      : value.dump();
        }
        return text;
    }
    if (event["method"] == "Runtime.exceptionThrown") {
        const Json &details = p["exceptionDetails"];
        return "exception: " +
               details.value("exception", Json::object()).value("description", details.value("text", ""));
    }
    if (event["method"] == "Log.entryAdded") {
        const Json &entry = p["entry"];
        return entry["level"].get<std::string>() + ": " + entry["text"].get<std::string>() +
               (entry.contains("url") ? " (" + entry["url"].get<std::string>() + ")" : "");
    }
    return std::nullopt;
}

} // namespace

bool fails_waits(const std::string &message, bool console_errors)
{
    // rfind from position 0 can match only at the start, so "log: error: x" does not count as an
    // error.
    return message.rfind("exception:", 0) == 0 || (console_errors && message.rfind("error:", 0) == 0);
}

std::string Browser::why_waits_fail() const
{
    // Events are not removed, so an error found once fails later waits too. An empty result means
    // that nothing stands against waiting.
    for (const Json &e : events_)
        if (const auto message = console_message(e); message && fails_waits(*message, console_errors_end_waits_))
            return "a page reported an error: " + *message;
    return "";
}

Tab::Tab(Browser &browser, const std::string &url, const Options &options) : browser_(browser)
{
    // The tab opens blank, so that recording and emulation are in place before the real page makes
    // its first request.
    target_ = browser_.call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    // With flatten, the session's messages share the browser's pipe and are told apart by their
    // sessionId.
    session_ = browser_.call("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}})["sessionId"];
    for (const char *domain : {"Runtime", "Log", "Network", "Page"})
        browser_.call(std::string(domain) + ".enable", Json::object(), session_);
    if (options.network)
        browser_.call("Network.emulateNetworkConditions",
                      {{"offline", false},
                       {"latency", options.network->latency_ms},
                       {"downloadThroughput", options.network->bytes_per_second},
                       {"uploadThroughput", options.network->bytes_per_second}},
                      session_);
    if (options.no_cache)
        browser_.call("Network.setCacheDisabled", {{"cacheDisabled", true}}, session_);
    if (options.phone) {
        browser_.call("Emulation.setDeviceMetricsOverride",
                      {{"width", options.phone->width},
                       {"height", options.phone->height},
                       {"deviceScaleFactor", options.phone->density},
                       {"mobile", true}},
                      session_);
        browser_.call("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}}, session_);
    }
    if (!options.before_scripts.empty())
        browser_.call("Page.addScriptToEvaluateOnNewDocument", {{"source", options.before_scripts}}, session_);
    if (!options.javascript)
        browser_.call("Emulation.setScriptExecutionDisabled", {{"value", true}}, session_);
    // Counted before navigating: the load event may arrive before the answer to Page.navigate, and
    // counting afterwards would miss it.
    std::size_t seen = browser_.events().size();
    const Json navigated = browser_.call("Page.navigate", {{"url", url}}, session_);
    // An address that cannot be opened comes back as an ordinary result with errorText, so call
    // does not throw for it.
    if (navigated.contains("errorText"))
        throw std::runtime_error("Chromium could not open " + url + ": " + navigated["errorText"].get<std::string>());
    browser_.wait_for_event("Page.loadEventFired", session_, seen);
}

Tab::~Tab()
{
    // An exception that left a destructor would end the whole test program.
    try {
        browser_.call("Target.closeTarget", {{"targetId", target_}});
    } catch (const std::exception &) {
        // a browser that has gone took its tabs with it
    }
}

Json Tab::evaluate(const std::string &expression)
{
    const Json result = browser_.call(
        "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session_);
    // A script that throws is still a successful command, so its exception is looked for in the
    // result.
    if (result.contains("exceptionDetails"))
        throw std::runtime_error("the page threw on " + expression + ": " + result["exceptionDetails"].dump());
    // undefined has no value in the answer, and becomes null.
    return result["result"].value("value", Json());
}

std::string element_box(const std::string &selector)
{
    // dump makes the selector a quoted and escaped JavaScript string, so quotes inside it do no
    // harm to the expression. If nothing matches, querySelector gives null and the expression
    // throws.
    return "(() => { const r = document.querySelector(" + Json(selector).dump() +
           ").getBoundingClientRect(); return [r.x, r.y, r.width, r.height, devicePixelRatio]; })()";
}

Image Tab::picture(const std::string &selector)
{
    const Json box = evaluate(element_box(selector));
    // an element not laid out shows nothing
    if (box[2].get<double>() < 1 || box[3].get<double>() < 1)
        return Image{};
    const Json shot =
        browser_.call("Page.captureScreenshot",
                      {{"format", "png"},
                       {"clip", {{"x", box[0]}, {"y", box[1]}, {"width", box[2]}, {"height", box[3]}, {"scale", 1}}}},
                      session_);
    return Image::from_png(from_base64(shot["data"]));
}

Image Tab::settled_picture(const std::string &selector)
{
    // The namespace is needed, as this method's own name hides the function.
    const auto settled = tools::settled_picture(browser_, "the page's picture to settle",
                                                [&]() -> std::optional<Image> { return picture(selector); });
    if (!settled)
        throw std::runtime_error(
            browser_.report("the picture in " + selector + " did not settle within " + patience_text()));
    return *settled;
}

void Tab::drag(double from_x, double from_y, double to_x, double to_y)
{
    const auto mouse = [&](const char *type, double x, double y, int buttons) {
        browser_.call("Input.dispatchMouseEvent",
                      {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", buttons}, {"clickCount", 1}},
                      session_);
    };
    // The pointer is brought to the start with no button down, so the press happens where the page
    // already has the mouse.
    mouse("mouseMoved", from_x, from_y, 0);
    mouse("mousePressed", from_x, from_y, 1);
    // as a hand moves, in steps
    const int steps = 10;
    // From 100 to 200 the moves go to 110, 120 and so on to 200, so the last reaches the end
    // before the release. `buttons` stays 1 to say that the left one is held.
    for (int i = 1; i <= steps; ++i)
        mouse("mouseMoved", from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps, 1);
    mouse("mouseReleased", to_x, to_y, 0);
}

void Tab::change_density(double density)
{
    // Zero width and height leave the page's size as it is, so that only the density is
    // overridden.
    browser_.call("Emulation.setDeviceMetricsOverride",
                  {{"width", 0}, {"height", 0}, {"deviceScaleFactor", density}, {"mobile", false}}, session_);
}

void Tab::touch_drag(double from_x, double from_y, double to_x, double to_y)
{
    const auto touch = [&](const char *type, double x, double y) {
        // The list names the fingers still on the screen, so it is empty when the finger lifts.
        browser_.call(
            "Input.dispatchTouchEvent",
            {{"type", type},
             {"touchPoints", std::string(type) == "touchEnd" ? Json::array() : Json::array({{{"x", x}, {"y", y}}})}},
            session_);
    };
    touch("touchStart", from_x, from_y);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
        touch("touchMove", from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps);
    touch("touchEnd", to_x, to_y);
}

void Tab::wait_for(const std::string &expression)
{
    // Stays null in the report if no evaluation ever finished.
    Json last;
    const auto holds = [&] {
        try {
            // Boolean makes any truthy value count, such as a found element, which would not
            // itself come back as true.
            return (last = evaluate("Boolean(" + expression + ")")) == true;
        } catch (const std::exception &e) {
            // The question was lost with the old page, so it is asked again of the new one; other
            // failures end the wait.
            if (Browser::navigated_away(e))
                return false;
            throw;
        }
    };
    if (!browser_.wait_until(expression, holds))
        throw std::runtime_error(
            browser_.report("the page's " + expression + " was still " + last.dump() + " after " + patience_text()));
}

std::vector<std::string> Tab::console()
{
    std::vector<std::string> messages;
    // This walks the browser's own list, so nothing in the loop may call the browser: a new event
    // could move the elements.
    for (const Json &e : browser_.events())
        if (e.value("sessionId", "") == session_)
            if (auto message = console_message(e))
                messages.push_back(*message);
    return messages;
}

std::int64_t Tab::fetched_bytes()
{
    double bytes = 0;
    // Counts requests that have finished, so one still under way adds nothing yet.
    for (const Json &e : browser_.events())
        if (e["method"] == "Network.loadingFinished" && e.value("sessionId", "") == session_)
            bytes += e["params"]["encodedDataLength"].get<double>();
    return static_cast<std::int64_t>(bytes);
}

} // namespace tools
