// Chromium, headless, drawing WebGL in software (SwiftShader), driven through the DevTools
// protocol over a pair of pipes (its descriptors 3 and 4) as a test's user.

#include "engine_drivers.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tools::drivers {

namespace {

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

// commands' pipe, then answers' pipe: each read end, then write end
std::array<int, 4> browser_pipes()
{
    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe to the browser: ") + std::strerror(errno));
    if (pipe2(answers, O_CLOEXEC) != 0) {
        const int error = errno;
        close(commands[0]);
        close(commands[1]);
        throw std::runtime_error(std::string("cannot make a pipe from the browser: ") + std::strerror(error));
    }
    // The test reads what has come, and waits in its own way.
    fcntl(answers[0], F_SETFL, O_NONBLOCK);
    return {commands[0], commands[1], answers[0], answers[1]};
}

BrowserSetup::BrowserSetup() : BrowserSetup(browser_pipes())
{
}

BrowserSetup::BrowserSetup(const std::array<int, 4> &fds)
    : browser_reads(fds[0]), test_writes(fds[1]), test_reads(fds[2]), browser_writes(fds[3])
{
}

// Chromium's switches that have WebGL drawn by the CPU (SwiftShader), as Mesa's llvmpipe draws
// the desktop's frames
const std::vector<std::string> software_webgl = {"--use-angle=swiftshader", "--enable-unsafe-swiftshader"};

Command chromium(const BrowserSetup &setup, const std::vector<std::string> &switches)
{
    std::vector<std::string> arguments = {
        "--headless", "--remote-debugging-pipe", "--user-data-dir=" + setup.profile.path("profile"),
        // room for the page's largest window, and nothing the browser would do for itself
        "--window-size=1280,1024", "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
        "--disable-extensions", "--disable-sync"};
    arguments.insert(arguments.end(), software_webgl.begin(), software_webgl.end());
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.push_back("about:blank");
    // Chromium runs as root only without its sandbox (as CI runs the tests).
    if (geteuid() == 0)
        arguments.insert(arguments.begin(), "--no-sandbox");
    return Command{.program = "chromium",
                   .arguments = arguments,
                   // what the sanitized build preloads into the tests is theirs, not the browser's
                   .environment = {{"LD_PRELOAD", std::nullopt}, {"TMPDIR", setup.temporary.path("")}},
                   .own_group = true,
                   .pass_fds = {setup.browser_reads.get(), setup.browser_writes.get()}};
}

// What the browser answered a command with, when it refused it.
struct Refusal : std::runtime_error {
    Refusal(const std::string &what, Json said) : std::runtime_error(what), error(std::move(said)) {}
    Json error; // {"code": -32000, "message": "..."}
};

// The browser. Its messages to the test are kept in order, the events among them for the tabs
// that await them.
class Browser : private BrowserSetup, public Process {
public:
    // with more of Chromium's switches: "--force-device-scale-factor=2", "--disable-webgl"
    explicit Browser(const std::vector<std::string> &switches);

    // Sends a command to the browser, or to a tab's session, and waits for its answer: its
    // result, or a Refusal with the browser's error.
    Json call(const std::string &method, const Json &parameters = Json::object(), const std::string &session = "");
    // Waits for the next event `method` of the session after the `seen` first of its messages,
    // returning its parameters, and moves `seen` past it.
    Json wait_for_event(const std::string &method, const std::string &session, std::size_t &seen);
    // every event that the browser has sent so far
    const std::vector<Json> &events() { return receive(), events_; }
    // the port of 127.0.0.1 of its DevTools, given "--remote-debugging-port=0", once it listens
    int debugging_port();

private:
    Json await(const std::string &what, const std::function<const Json *()> &found);
    // takes in what the browser has sent; whether anything had come
    bool receive();

    std::string unread_;
    std::vector<Json> answers_, events_;
    int next_id_ = 1;
};

Browser::Browser(const std::vector<std::string> &switches) : Process(chromium(*this, switches), "Chromium")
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
        const ssize_t got = read(test_reads.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        unread_.append(buffer, static_cast<std::size_t>(got));
        came = true;
    }
    // each message ends with a NUL
    std::size_t end;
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
    return *message;
}

Json Browser::call(const std::string &method, const Json &parameters, const std::string &session)
{
    const int id = next_id_++;
    Json command = {{"id", id}, {"method", method}, {"params", parameters}};
    if (!session.empty())
        command["sessionId"] = session;
    const std::string text = command.dump() + '\0';
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = write(test_writes.get(), text.data() + sent, text.size() - sent);
        if (wrote < 0)
            throw std::runtime_error(report("cannot send " + method + " to Chromium: " + std::strerror(errno)));
        sent += static_cast<std::size_t>(wrote);
    }
    const Json answer = await("answer to " + method, [&]() -> const Json * {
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

Json Browser::wait_for_event(const std::string &method, const std::string &session, std::size_t &seen)
{
    return await(method + " event", [&]() -> const Json * {
        for (; seen < events_.size(); ++seen) {
            const Json &e = events_[seen];
            if (e["method"] == method && e.value("sessionId", "") == session)
                return &events_[seen++]["params"];
        }
        return nullptr;
    });
}

int Browser::debugging_port()
{
    // it writes the port, then its path, to this file of its profile
    const std::string file = profile.path("profile/DevToolsActivePort");
    int port = 0;
    if (!wait_until("its DevTools port",
                    [&] { return std::filesystem::exists(file) && (port = std::atoi(read_file(file).c_str())) > 0; }))
        throw std::runtime_error(report("Chromium wrote no DevTools port within " + patience_text()));
    return port;
}

// what an event shows in a page's console, if it is a console message
std::optional<std::string> console_message(const Json &event)
{
    const Json &p = event["params"];
    if (event["method"] == "Runtime.consoleAPICalled") {
        std::string text;
        for (const Json &argument : p["args"]) {
            const Json value = argument.value("value", Json());
            if (!text.empty())
                text += ' ';
            text += value.is_string() ? value.get<std::string>()
                    : value.is_null() ? argument.value("description", "?")
                                      : value.dump();
        }
        return console_line(p["type"].get<std::string>(), text);
    }
    if (event["method"] == "Runtime.exceptionThrown") {
        const Json &details = p["exceptionDetails"];
        return console_line("exception",
                            details.value("exception", Json::object()).value("description", details.value("text", "")));
    }
    if (event["method"] == "Log.entryAdded") {
        const Json &entry = p["entry"];
        return console_line(entry["level"].get<std::string>(),
                            entry["text"].get<std::string>() +
                                (entry.contains("url") ? " (" + entry["url"].get<std::string>() + ")" : ""));
    }
    return std::nullopt;
}

// a network, as DevTools' emulation makes one: its latency, and its throughput each way
struct Network {
    double latency_ms = 400, bytes_per_second = 50'000; // 400 kbit/s
};

// A tab of the browser, opened on a page and left once the page has loaded, and closed with
// this. What the page says in its console and what it fetches are recorded from the start.
class Tab {
public:
    struct Options {
        bool no_cache = false;          // fetch everything afresh, as a first visit does
        std::optional<Network> network; // a slow one, in place of the machine's own
        std::string before_scripts;     // JavaScript run in the page before its own
        std::optional<Phone> phone;     // the page opened on a phone's screen
        bool javascript = true;         // the page's own scripts run: a test's evaluate runs either way
    };
    Tab(Browser &browser, const std::string &url, const Options &options);
    ~Tab();
    Tab(const Tab &) = delete;
    Tab &operator=(const Tab &) = delete;

    // the value of a JavaScript expression in the page; throws, saying why, if it throws
    Json evaluate(const std::string &expression);
    // the picture in the page's element of this CSS selector, as the screen shows it
    Image picture(const std::string &selector);
    // A person's drag with the mouse's left button from one point of the page to another.
    void drag(double from_x, double from_y, double to_x, double to_y);
    // The screen's density changes under the page, as a browser's zoom or a move to another
    // screen changes it.
    void change_density(double density);
    // The same drag with a finger, on a page opened on a phone.
    void touch_drag(double from_x, double from_y, double to_x, double to_y);
    // every message of the page's console so far, as "LEVEL: TEXT"
    std::vector<std::string> console();
    // the bytes that loading the page fetched over the network, as sent (compressed or not)
    std::int64_t fetched_bytes();

private:
    Browser &browser_;
    std::string target_, session_;
};

Tab::Tab(Browser &browser, const std::string &url, const Options &options) : browser_(browser)
{
    target_ = browser_.call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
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
    std::size_t seen = browser_.events().size();
    const Json navigated = browser_.call("Page.navigate", {{"url", url}}, session_);
    if (navigated.contains("errorText"))
        throw std::runtime_error("Chromium could not open " + url + ": " + navigated["errorText"].get<std::string>());
    browser_.wait_for_event("Page.loadEventFired", session_, seen);
}

Tab::~Tab()
{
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
    if (result.contains("exceptionDetails"))
        throw std::runtime_error("the page threw on " + expression + ": " + result["exceptionDetails"].dump());
    return result["result"].value("value", Json());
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

void Tab::drag(double from_x, double from_y, double to_x, double to_y)
{
    const auto mouse = [&](const char *type, double x, double y, int buttons) {
        browser_.call("Input.dispatchMouseEvent",
                      {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", buttons}, {"clickCount", 1}},
                      session_);
    };
    mouse("mouseMoved", from_x, from_y, 0);
    mouse("mousePressed", from_x, from_y, 1);
    // as a hand moves, in steps
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
        mouse("mouseMoved", from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps, 1);
    mouse("mouseReleased", to_x, to_y, 0);
}

void Tab::change_density(double density)
{
    browser_.call("Emulation.setDeviceMetricsOverride",
                  {{"width", 0}, {"height", 0}, {"deviceScaleFactor", density}, {"mobile", false}}, session_);
}

void Tab::touch_drag(double from_x, double from_y, double to_x, double to_y)
{
    const auto touch = [&](const char *type, double x, double y) {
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

std::vector<std::string> Tab::console()
{
    std::vector<std::string> messages;
    for (const Json &e : browser_.events())
        if (e.value("sessionId", "") == session_)
            if (auto message = console_message(e))
                messages.push_back(*message);
    return messages;
}

std::int64_t Tab::fetched_bytes()
{
    double bytes = 0;
    for (const Json &e : browser_.events())
        if (e["method"] == "Network.loadingFinished" && e.value("sessionId", "") == session_)
            bytes += e["params"]["encodedDataLength"].get<double>();
    return static_cast<std::int64_t>(bytes);
}

// Chromium's switches for a page's options
std::vector<std::string> switches_for(const PageOptions &options)
{
    std::vector<std::string> switches;
    if (options.density != 1)
        switches.push_back("--force-device-scale-factor=" + std::to_string(std::lround(options.density)));
    if (!options.webgl)
        switches.push_back("--disable-webgl");
    if (options.debugging_port)
        switches.push_back("--remote-debugging-port=0");
    return switches;
}

// a tab's options for a page's
Tab::Options tab_options(const PageOptions &options)
{
    return {.network = options.slow_network ? std::optional(Network{}) : std::nullopt,
            .before_scripts = options.before_scripts,
            .phone = options.phone,
            .javascript = options.javascript};
}

class ChromiumPage : public OpenPage {
public:
    ChromiumPage(const std::string &folder, const PageOptions &options)
        : OpenPage(options.console_errors_end_waits), browser_(switches_for(options)),
          tab_options_(tab_options(options))
    {
        if (!options.from_file)
            server_ = serve(folder, options);
        url_ = options.from_file ? "file://" + folder + "/" + options.page : server_->url(options.page + options.query);
        tab_.emplace(browser_, url_, tab_options_);
    }
    void visit(const std::string &page) override
    {
        tab_.reset();
        url_ = server_ ? server_->url(page) : url_.substr(0, url_.rfind('/') + 1) + page;
        Tab::Options fresh = tab_options_;
        fresh.no_cache = true;
        tab_.emplace(browser_, url_, fresh);
    }
    Json evaluate(const std::string &expression) override { return tab_->evaluate(expression); }
    Image picture(const std::string &selector) override { return tab_->picture(selector); }
    void drag(double from_x, double from_y, double to_x, double to_y) override
    {
        tab_->drag(from_x, from_y, to_x, to_y);
    }
    void touch_drag(double from_x, double from_y, double to_x, double to_y) override
    {
        tab_->touch_drag(from_x, from_y, to_x, to_y);
    }
    std::vector<std::string> console() override { return tab_->console(); }
    std::string browser_version() override { return browser_.call("Browser.getVersion")["product"].get<std::string>(); }
    std::string url() override { return url_; }
    void change_density(double density) override { tab_->change_density(density); }
    std::int64_t fetched_bytes() override { return tab_->fetched_bytes(); }
    int debugging_port() override { return browser_.debugging_port(); }

    std::vector<std::string> requested() override
    {
        return server_ ? server_->requested() : std::vector<std::string>{};
    }

protected:
    Process &browser() override { return browser_; }
    // Chromium refuses to evaluate when the page went to another address as it was asked,
    // which took the question with it
    bool navigated_away(const std::exception &failure) const override
    {
        const auto *refusal = dynamic_cast<const Refusal *>(&failure);
        return refusal && refusal->error.value("message", "") == "Inspected target navigated or closed";
    }

private:
    std::unique_ptr<WebServer> server_;
    Browser browser_;
    Tab::Options tab_options_;
    std::string url_;
    std::optional<Tab> tab_;
};

} // namespace

std::unique_ptr<OpenPage> open_chromium_page(const std::string &folder, const PageOptions &options)
{
    return std::make_unique<ChromiumPage>(folder, options);
}

} // namespace tools::drivers
