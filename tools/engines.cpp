/*
 * Opens a folder's index.html in Chromium, Firefox or WebKitGTK and drives it through one
 * interface, OpenPage. open_page picks the engine's class, whose constructor starts the browser,
 * applies the options, serves the folder unless the page is opened from a file, and returns with
 * the page loaded. Chromium is driven through Browser and Tab, Firefox through JSON messages on
 * one WebSocket, and WebKit through one HTTP request to its driver for each command. The waits at
 * the end are shared: at each look they read console() first, so that a page's error ends them
 * early.
 */
#include "engines.h"

#include "settle.h"
#include "xserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace tools {

namespace {

const char *const webkit_driver = "WebKitWebDriver";
// WebKitGTK's own browser, which its WebDriver drives: of its GTK 3 build, or of its GTK 4 one
std::string minibrowser()
{
    // The GTK 3 build is taken where both are installed.
    for (const char *build : {"webkit2gtk-4.1", "webkitgtk-6.0"})
        if (std::string path = std::string("/usr/lib/" VIEWER_MULTIARCH "/") + build + "/MiniBrowser";
            std::filesystem::exists(path))
            return path;
    // With neither build installed a path is still returned, which missing_for finds absent and
    // names in its message.
    return "/usr/lib/" VIEWER_MULTIARCH "/webkit2gtk-4.1/MiniBrowser";
}

// a TCP connection to a port of 127.0.0.1, or nullopt while nothing listens there
std::optional<Descriptor> connect_local(int port)
{
    // SOCK_CLOEXEC keeps the connection out of the programs that this process starts later.
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        throw std::runtime_error(std::string("cannot make a socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refusal alone means that nothing listens yet, which a caller may wait out. Another errno
    // is not cured by waiting, so it is thrown.
    if (connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED)
            return std::nullopt;
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    // The descriptor is built in place from the released number, so that the local one, ending
    // here, does not close the connection it hands over.
    return std::optional<Descriptor>(std::in_place, socket.release());
}

// A drag from one point of the page to another by a pointer of this type ("mouse", "touch"), as
// WebDriver's actions say it, in both Firefox's and WebKit's driver: down, ten steps of
// step_ms each, as a hand moves, and up.
Json pointer_drag_actions(const char *type, double from_x, double from_y, double to_x, double to_y, int step_ms)
{
    Json steps = Json::array();
    // No duration here: the pointer jumps to the start before it is pressed, so the way there is
    // no part of the drag.
    steps.push_back({{"type", "pointerMove"}, {"x", std::lround(from_x)}, {"y", std::lround(from_y)}});
    // Button 0 is the mouse's left button, and for a touch the finger's contact.
    steps.push_back({{"type", "pointerDown"}, {"button", 0}});
    const int count = 10;
    // Each point is worked out from the start and not from the point before, so rounding does not
    // add up: from 0 to 25, step 1 goes to 3 (2.5 rounded), step 2 to 5, and step 10 to 25 itself.
    for (int i = 1; i <= count; ++i)
        steps.push_back({{"type", "pointerMove"},
                         {"duration", step_ms},
                         {"x", std::lround(from_x + (to_x - from_x) * i / count)},
                         {"y", std::lround(from_y + (to_y - from_y) * i / count)}});
    steps.push_back({{"type", "pointerUp"}, {"button", 0}});
    return Json::array(
        {Json{{"type", "pointer"}, {"id", type}, {"parameters", {{"pointerType", type}}}, {"actions", steps}}});
}

// a port of 127.0.0.1 that nothing listens on now, for a program that cannot pick its own
int free_port()
{
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0 in this zeroed address, which has bind pick a free one; getsockname then
    // reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket.get() < 0 || bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(socket.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error(std::string("cannot find a free port: ") + std::strerror(errno));
    // The socket closes as this returns, which frees the port again for the program that is to be
    // told it.
    return ntohs(address.sin_port);
}

// send may take fewer bytes than it is offered, so what is left is offered again until all have
// gone. `to` serves the error's text alone.
void send_all(int fd, const std::string &bytes, const std::string &to)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        // With MSG_NOSIGNAL a peer that has closed its end gives an error, thrown below, where a
        // SIGPIPE would by default end the whole test.
        const ssize_t wrote = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0)
            throw std::runtime_error("cannot send to " + to + ": " + std::strerror(errno));
        sent += static_cast<std::size_t>(wrote);
    }
}

// The recorder of a page's console, run before the page's own script where the browser passes
// no console on (WebKit's driver): each message kept as "LEVEL: TEXT" in window.consoleRecord.
const char *const console_recorder = R"(
(() => {
  const record = window.consoleRecord = [];
  const text = (value) => {
    if (typeof value === 'string') return value;
    try { return JSON.stringify(value) ?? String(value); } catch (e) { return String(value); }
  };
  for (const [method, level] of [['log', 'log'], ['info', 'info'], ['warn', 'warning'], ['error', 'error'], ['debug', 'debug']]) {
    const write = console[method].bind(console);
    console[method] = (...values) => { record.push(`${level}: ${values.map(text).join(' ')}`); write(...values); };
  }
  addEventListener('error', (event) => {
    if (event instanceof ErrorEvent) record.push(`exception: ${event.error ? String(event.error) : event.message}`);
    else if (event.target && (event.target.src || event.target.href))
      record.push(`error: Failed to load resource: ${event.target.src || event.target.href}`);
  }, true);
  addEventListener('unhandledrejection', (event) => record.push(`exception: ${String(event.reason)}`), true);
})();
)";

// "error: ..." and "exception: ..." are errors; "exception: ..." is one whatever the test asks
bool is_error(const std::string &message, bool console_errors)
{
    // rfind(..., 0) looks at position 0 alone, so this asks how the message starts: "error: x"
    // counts when console_errors is true, while "warning: error: x" does not count at all.
    return message.rfind("exception:", 0) == 0 || (console_errors && message.rfind("error:", 0) == 0);
}

// ---------------------------------------------------------------------------------------------
// Chromium, through the DevTools protocol (browser.h).

class ChromiumPage : public OpenPage {
public:
    // The browser is started by the initializer list. The body's order matters: the server must be
    // up before the tab is made, because making the tab loads the page.
    ChromiumPage(const std::string &folder, const PageOptions &options)
        : OpenPage(options.console_errors_end_waits), browser_(browser_options(options))
    {
        if (!options.from_file)
            server_.emplace(folder);
        tab_.emplace(browser_, options.from_file ? "file://" + folder + "/index.html" : server_->url("index.html"),
                     Tab::Options{.before_scripts = options.before_scripts, .phone = options.phone});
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

protected:
    Process &browser() override { return browser_; }

private:
    // Static, since it runs while browser_ is being initialized, before tab_ exists.
    static Browser::Options browser_options(const PageOptions &options)
    {
        Browser::Options made{.console_errors_end_waits = options.console_errors_end_waits};
        // The switch is given a whole number: a density of 2 gives "=2", and 1.5 is rounded to
        // "=2" as well. At 1 no switch is added. A phone's density goes to the tab instead.
        if (options.density != 1)
            made.switches.push_back("--force-device-scale-factor=" + std::to_string(std::lround(options.density)));
        if (!options.webgl)
            made.switches.push_back("--disable-webgl");
        return made;
    }

    // The order of these members is the order of their lives: the tab, declared last, is destroyed
    // first, while its browser still runs, and the server goes after both.
    std::optional<FileServer> server_;
    Browser browser_;
    std::optional<Tab> tab_;
};

// ---------------------------------------------------------------------------------------------
// Firefox, through WebDriver BiDi, which it speaks itself over a WebSocket on 127.0.0.1.

Command firefox_command(const TempDir &profile, const PageOptions &options)
{
    std::string prefs = "user_pref(\"remote.active-protocols\", 1);\n"
                        "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                        "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                        "user_pref(\"browser.aboutwelcome.enabled\", false);\n";
    if (!options.webgl)
        prefs += "user_pref(\"webgl.disabled\", true);\n";
    // This is the desktop's density, rounded to a whole number. A phone's is set later, with the
    // viewport, in FirefoxPage's constructor.
    if (options.density != 1)
        prefs +=
            "user_pref(\"layout.css.devPixelsPerPx\", \"" + std::to_string(std::lround(options.density)) + "\");\n";
    std::filesystem::create_directories(profile.path("profile"));
    // Firefox reads user.js from its profile as it starts, so the file has to be written before
    // the process exists. It is, as this function runs while the arguments of Process's
    // constructor are being made.
    write_file(profile.path("profile/user.js"), prefs);
    // Port 0 has Firefox choose its own port, which its output then tells; Firefox's constructor
    // reads it there. TMPDIR lies in the same temporary folder as the profile, so one owner holds
    // both.
    return Command{.program = "firefox-esr",
                   .arguments = {"--profile", profile.path("profile"), "--no-remote", "--new-instance",
                                 "--remote-debugging-port=0", "about:blank"},
                   .display = shared_server().display(),
                   .environment = {{"LD_PRELOAD", std::nullopt},
                                   {"TMPDIR", profile.path("")},
                                   {"MOZ_CRASHREPORTER_DISABLE", "1"},
                                   // no desktop session here, and none is needed
                                   {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                   {"NO_AT_BRIDGE", "1"}},
                   .own_group = true};
}

// A base and not a member of Firefox: named before Process, it is constructed first, so the folder
// exists when the command is made, and it is destroyed after Process. A member would be made too
// late for the command.
struct FirefoxSetup {
    TempDir profile;
};

// A Firefox process and the one WebSocket to it. Each command carries an id; receive() sorts what
// comes into answers, which have an id, and events, which have none. call() then waits for the
// answer with its own id, and console() reads the events. The constructor's steps depend on each
// other: the port, the connection, the upgrade to a WebSocket, the session, the subscription.
class Firefox : private FirefoxSetup, public Process {
public:
    explicit Firefox(const PageOptions &options) : Process(firefox_command(profile, options), "Firefox")
    {
        const std::regex listening(R"(WebDriver BiDi listening on ws://127\.0\.0\.1:(\d+))");
        std::smatch found;
        int port = 0;
        if (!wait_until("it to listen for WebDriver BiDi", [&] {
                const std::string said = errors();
                // The match refers into `said`, which lives only as long as this look, so the port
                // is taken out here and not after the wait. The comma makes the result true
                // whatever number was read.
                return std::regex_search(said, found, listening) && (port = std::stoi(found[1]), true);
            }))
            throw std::runtime_error(report("Firefox did not say where it listens within " + patience_text()));
        auto connected = connect_local(port);
        if (!connected)
            throw std::runtime_error(report("Firefox refused the connection it said it listens for"));
        socket_.emplace(connected->release());
        send_all(socket_->get(),
                 "GET /session HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n",
                 "Firefox");
        // From here on a read must return when nothing more has come, since receive() takes what
        // is there and leaves the waiting to wait_until.
        fcntl(socket_->get(), F_SETFL, O_NONBLOCK);
        // The wait ends in one of two ways. After a "101" reply receive() has removed the head and
        // set handshaken_. After another reply the head stays in unread_, so its blank line is
        // still found there, and the test of handshaken_ below turns it into an error that quotes
        // it.
        const auto answered = [&] { return handshaken_ || unread_.find("\r\n\r\n") != std::string::npos; };
        if (!wait_until("Firefox's WebSocket handshake", answered, patience, wakeup()) || !handshaken_)
            throw std::runtime_error(report("Firefox refused the WebSocket: " + first_part(unread_, 300)));
        // A BiDi connection needs its session before it takes commands such as the subscription
        // that follows.
        call("session.new", {{"capabilities", Json::object()}});
        // Subscribed before any page is opened, so that what a page logs while it loads is
        // recorded too.
        call("session.subscribe", {{"events", {"log.entryAdded"}}});
    }

    Json call(const std::string &method, const Json &parameters)
    {
        // Ids are not used twice on a connection, so an answer that comes late for one command
        // cannot be taken for another's.
        const int id = next_id_++;
        send_frame(Json{{"id", id}, {"method", method}, {"params", parameters}}.dump());
        // It points into answers_, whose elements move when the vector grows. So it is searched
        // for anew at each look, and read before another call receives more.
        const Json *answer = nullptr;
        const auto come = [&] {
            for (const Json &a : answers_)
                if (a["id"] == id)
                    return (answer = &a), true;
            return false;
        };
        if (!wait_until("answer to " + method, come, patience, wakeup()))
            throw std::runtime_error(report("Firefox sent no answer to " + method + " within " + patience_text()));
        // A refused command is answered too, under its id but with the type "error". The throw
        // names the command and its parameters, as the browser's own text may not.
        if ((*answer)["type"] == "error")
            throw std::runtime_error("Firefox refused " + method + " " + parameters.dump() + ": " +
                                     (*answer)["error"].get<std::string>() + ": " +
                                     answer->value("message", std::string()));
        return (*answer)["result"];
    }

    // every message of the context's console so far
    std::vector<std::string> console(const std::string &context)
    {
        // Takes in what has come since the last wait; without this, messages still in the socket
        // would be missing from the list.
        receive();
        std::vector<std::string> messages;
        for (const Json &e : events_) {
            if (e["method"] != "log.entryAdded")
                continue;
            const Json &entry = e["params"];
            // The events of all contexts come over the same socket. An entry that names no context
            // reads as "" here, and so does not match a page's.
            if (entry.value("source", Json::object()).value("context", "") != context)
                continue;
            const std::string text = entry.value("text", "");
            // BiDi gives exceptions that nothing caught this type. Marked "exception:", they count
            // for is_error even when a test leaves console errors to itself.
            if (entry["type"] == "javascript") {
                messages.push_back("exception: " + text);
            } else {
                // The console's method is preferred to the level, since BiDi gives console.log the
                // level "info": it is kept as "log: ...". console.warn becomes "warning: ...", so
                // that the names agree with those of WebKit's recorder.
                std::string level = entry.value("method", entry.value("level", "log"));
                messages.push_back((level == "warn" ? "warning" : level) + ": " + text);
            }
        }
        return messages;
    }

private:
    // Has wait_until watch the socket and call receive() on it, which is how answers_ and
    // handshaken_ can change while a wait goes on. It needs socket_ to be set.
    Wakeups wakeup()
    {
        return Wakeups{.fds = {{.fd = socket_->get(), .drain = [this] { return receive(); }}},
                       .every_change_wakes = true};
    }

    void send_frame(const std::string &text)
    {
        // a text frame, whole, masked as a client's must be
        std::string frame(1, static_cast<char>(0x81));
        // The length takes the shortest of three forms, after a bit that says the frame is masked.
        // A text of 5 bytes gives 0x85; one of 300 gives 0xfe, then 0x01 0x2c; one of 65536 or
        // more gives 0xff, then eight bytes, the highest first.
        const std::size_t size = text.size();
        if (size < 126) {
            frame += static_cast<char>(0x80 | size);
        } else if (size < 65536) {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(size >> 8 & 0xff);
            frame += static_cast<char>(size & 0xff);
        } else {
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame += static_cast<char>(size >> shift & 0xff);
        }
        const char mask[4] = {0x37, 0x5a, 0x11, 0x6c};
        // The mask travels ahead of the payload, and byte i of the text is XORed with mask byte i
        // % 4, which the receiver undoes in the same way: an "A" (0x41) at the start is sent as
        // 0x76.
        frame.append(mask, 4);
        for (std::size_t i = 0; i < size; ++i)
            frame += static_cast<char>(text[i] ^ mask[i % 4]);
        send_all(socket_->get(), frame, "Firefox");
    }

    // takes in what Firefox has sent; whether anything had come
    bool receive()
    {
        bool came = false;
        if (!read_available(socket_->get(), unread_, came))
            closed_ = true;
        // Until the handshake is done the bytes are HTTP and not frames. A head that is
        // incomplete, or is not a 101, is left untouched in unread_ for the constructor to judge
        // and quote.
        if (!handshaken_) {
            const std::size_t end = unread_.find("\r\n\r\n");
            if (end == std::string::npos || unread_.rfind("HTTP/1.1 101", 0) != 0)
                return came;
            // Just the head and its blank line are dropped: frames may have come in the same read,
            // and the loop below goes on with them at once.
            unread_.erase(0, end + 4);
            handshaken_ = true;
        }
        // frames: FIN and opcode, then the length (7 bits, or 16 or 64 more), then the payload,
        // which a server never masks
        for (;;) {
            // A frame that has come in part ends the loop with nothing taken from unread_, here
            // and at the other breaks, so the next receive() reads it again from its first byte.
            if (unread_.size() < 2)
                break;
            // char may be signed: without the cast a byte such as 0xfe would become a negative
            // number and spoil the length.
            const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(unread_[i]); };
            std::size_t length = byte(1) & 0x7f, head = 2;
            if (length == 126) {
                if (unread_.size() < 4)
                    break;
                // The high byte comes first: 0x04 0x00 is 1024. The payload then starts at byte 4,
                // after the two added bytes.
                length = std::size_t{byte(2)} << 8 | byte(3);
                head = 4;
            } else if (length == 127) {
                if (unread_.size() < 10)
                    break;
                length = 0;
                for (std::size_t i = 2; i < 10; ++i)
                    length = length << 8 | byte(i);
                head = 10;
            }
            if (unread_.size() < head + length)
                break;
            const int opcode = byte(0) & 0x0f;
            const bool last = (byte(0) & 0x80) != 0;
            // A message may be split over several frames, so payloads gather in message_ until a
            // frame has the FIN bit. The frame can then be cut from unread_, since its payload has
            // been copied.
            message_ += unread_.substr(head, length);
            unread_.erase(0, head + length);
            if (opcode == 0x8) {
                closed_ = true;
            } else if (last && (opcode == 0x1 || opcode == 0x0)) {
                // The text is whole only at a last frame, of text (0x1) or continuation (0x0). A
                // frame with `{"id":` and no FIN, followed by a last continuation with `3}`, is
                // parsed once, as {"id":3}.
                Json message = Json::parse(message_);
                message_.clear();
                (message.contains("id") ? answers_ : events_).push_back(std::move(message));
            } else if (opcode == 0x9 || opcode == 0xa) {
                message_.clear(); // Firefox sends no pings; a pong needs no answer
            }
        }
        return came;
    }

    // Empty until Firefox has said which port to connect to; call() and receive() need it set.
    std::optional<Descriptor> socket_;
    // unread_ holds raw bytes that do not yet make a whole frame, and message_ the payloads of a
    // message whose last frame has not come.
    std::string unread_, message_;
    bool handshaken_ = false, closed_ = false;
    // Both grow for as long as the browser runs. console() goes through events_ from the first on
    // each call, so nothing may be removed from it.
    std::vector<Json> answers_, events_;
    int next_id_ = 1;
};

// what a script.evaluate's result stands for: the page's value, sent as JSON text
Json evaluated(const Json &result, const std::string &expression, const char *engine)
{
    // A script that throws is no error of the command: BiDi reports it inside a result that
    // succeeded, so call() lets it through and it is told apart here.
    if (result["type"] == "exception")
        throw std::runtime_error(std::string("the page threw in ") + engine + " on " + expression + ": " +
                                 result["exceptionDetails"].value("text", result.dump()));
    const Json &value = result["result"];
    // as_json makes the value a string of JSON, unless JSON.stringify itself gives undefined, as
    // it does for a function. That result is no string, and becomes null.
    return value["type"] == "string" ? Json::parse(value["value"].get<std::string>()) : Json();
}

// the expression's value as JSON text, once it is settled (undefined as null)
std::string as_json(const std::string &expression)
{
    // The async function lets a promise be awaited, and the parentheses keep the expression one
    // value, so that "{a: 1}" is an object and not a block. "1 + 1" gives the text "2", and
    // undefined gives "null".
    return "(async () => JSON.stringify((await (" + expression + ")) ?? null))()";
}

class FirefoxPage : public OpenPage {
public:
    FirefoxPage(const std::string &folder, const PageOptions &options)
        : OpenPage(options.console_errors_end_waits), firefox_(options)
    {
        // The browser was started on about:blank, and that first tab is the one used for the page;
        // its id goes with the commands that follow.
        context_ = firefox_.call("browsingContext.getTree", Json::object())["contexts"][0]["context"];
        // room for the page's largest window, as Chromium's window has
        Json viewport = {{"context", context_}, {"viewport", {{"width", 1280}, {"height", 1024}}}};
        if (options.phone)
            viewport = {{"context", context_},
                        {"viewport", {{"width", options.phone->width}, {"height", options.phone->height}}},
                        {"devicePixelRatio", options.phone->density}};
        // Set before the page is opened, so that its first layout and its first scripts already
        // see this size and density.
        firefox_.call("browsingContext.setViewport", viewport);
        // A preload script runs in documents loaded after it is added, so it must come before the
        // navigation. BiDi wants a function, hence the wrapping, and the line breaks keep a "//"
        // comment at the script's end from swallowing the brace.
        if (!options.before_scripts.empty())
            firefox_.call("script.addPreloadScript",
                          {{"functionDeclaration", "() => {\n" + options.before_scripts + "\n}"}});
        if (!options.from_file)
            server_.emplace(folder);
        // With "complete" the answer comes once the page's load event has fired, so the
        // constructor returns with a loaded page.
        firefox_.call("browsingContext.navigate",
                      {{"context", context_},
                       {"url", options.from_file ? "file://" + folder + "/index.html" : server_->url("index.html")},
                       {"wait", "complete"}});
    }
    Json evaluate(const std::string &expression) override
    {
        // as_json's text gives a promise; without awaitPromise the answer would describe the
        // promise and not the value it comes to.
        return evaluated(firefox_.call("script.evaluate", {{"expression", as_json(expression)},
                                                           {"target", {{"context", context_}}},
                                                           {"awaitPromise", true}}),
                         expression, "Firefox");
    }
    Image picture(const std::string &selector) override
    {
        // Dumped as JSON, the selector becomes a JavaScript string with its quotes escaped:
        // a[href="x"] is written "a[href=\"x\"]". The box is in CSS pixels of the viewport, the
        // unit the clip takes.
        const Json box = evaluate("(() => { const r = document.querySelector(" + Json(selector).dump() +
                                  ").getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; })()");
        const Json shot = firefox_.call(
            "browsingContext.captureScreenshot",
            {{"context", context_},
             {"clip", {{"type", "box"}, {"x", box[0]}, {"y", box[1]}, {"width", box[2]}, {"height", box[3]}}}});
        return Image::from_png(from_base64(shot["data"]));
    }
    void drag(double from_x, double from_y, double to_x, double to_y) override
    {
        pointer_drag("mouse", from_x, from_y, to_x, to_y);
    }
    void touch_drag(double from_x, double from_y, double to_x, double to_y) override
    {
        pointer_drag("touch", from_x, from_y, to_x, to_y);
    }
    std::vector<std::string> console() override { return firefox_.console(context_); }
    std::string browser_version() override { return "Firefox " + firefox_version(); }

protected:
    Process &browser() override { return firefox_; }

private:
    // "Mozilla Firefox 153.9.0esr\n"
    static std::string firefox_version()
    {
        // The version is asked of a second, short run of the program, and not of the browser that
        // shows the page.
        const std::string said = command_output({"firefox-esr", "--version"}, patience);
        // The version is what follows the last space, without the line's end: in the line above
        // that space is at 15, so 10 characters are taken from 16, "153.9.0esr".
        const std::size_t from = said.rfind(' ') + 1;
        return said.substr(from, said.find_last_not_of(" \n") + 1 - from);
    }

    void pointer_drag(const char *type, double from_x, double from_y, double to_x, double to_y)
    {
        // Firefox takes the steps with no time between them, so each is given 0 ms.
        firefox_.call("input.performActions",
                      {{"context", context_}, {"actions", pointer_drag_actions(type, from_x, from_y, to_x, to_y, 0)}});
    }

    Firefox firefox_;
    std::optional<FileServer> server_;
    std::string context_;
};

// ---------------------------------------------------------------------------------------------
// WebKit: WebKitGTK's MiniBrowser, through WebKitWebDriver, which speaks WebDriver over HTTP on
// a port of 127.0.0.1 that it is told.

struct WebKitSetup {
    // Held by a base, like Firefox's profile, so that its path can go into the environment that
    // Process is started with.
    TempDir temporary;
};

// A WebKitWebDriver process, spoken to in single HTTP requests: no connection is kept between
// commands, and what joins them is the session's path, which the caller puts into each.
// listening() has to have returned true before the first call().
class WebKitDriver : private WebKitSetup, public Process {
public:
    // The scale goes into the driver's environment because the browser it starts inherits it. It
    // is a whole number, and a phone's density takes the place of the desktop's: an iPhone's 3
    // gives "3".
    WebKitDriver(int port, const PageOptions &options)
        : Process(Command{.program = webkit_driver,
                          .arguments = {"--port=" + std::to_string(port)},
                          .display = shared_server().display(),
                          .environment = {{"LD_PRELOAD", std::nullopt},
                                          {"GDK_SCALE", std::to_string(std::lround(
                                                            options.phone ? options.phone->density : options.density))},
                                          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                          {"NO_AT_BRIDGE", "1"},
                                          {"TMPDIR", temporary.path("")}},
                          .own_group = true},
                  "WebKitWebDriver"),
          port_(port)
    {
    }

    // whether it listens yet; false once it has ended, having listened never
    bool listening()
    {
        bool up = false;
        // The wait also ends when the driver does, so that one that could not take its port costs
        // no full wait. `up` is then still false, as it is when time runs out. Each look makes a
        // connection and closes it again at once.
        wait_until("it to listen on port " + std::to_string(port_),
                   [&] { return (up = connect_local(port_).has_value()) || ending().has_value(); });
        return up;
    }

    // a WebDriver command's answer's value; throws, with WebDriver's error, on an error
    Json call(const char *method, const std::string &path, const Json &body = Json())
    {
        auto connection = connect_local(port_);
        if (!connection)
            throw std::runtime_error(report("WebKitWebDriver no longer listens on its port"));
        // A null body, as with GET and DELETE here, is sent as no bytes with a Content-Length of
        // 0, and not as the text "null".
        const std::string text = body.is_null() ? "" : body.dump();
        // "Connection: close" makes the end of the stream the end of the answer, so that the
        // answer's own length need not be read.
        send_all(connection->get(),
                 std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                     "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
                     "\r\n\r\n" + text,
                 "WebKitWebDriver");
        // The drain below must return when nothing more has come, so the reads may not block.
        fcntl(connection->get(), F_SETFL, O_NONBLOCK);
        std::string answer;
        bool open = true;
        const Wakeups socket{.fds = {{.fd = connection->get(),
                                      .drain =
                                          [&] {
                                              bool came = false;
                                              // The read stands first so that it is made each
                                              // time; "&& open" after it keeps a connection once
                                              // seen closed from counting as open again.
                                              open = read_available(connection->get(), answer, came) && open;
                                              return came;
                                          }}},
                             .every_change_wakes = true};
        const auto answered = [&] { return !open; };
        if (!wait_until("answer to " + path, answered, patience, socket))
            throw std::runtime_error(report("WebKitWebDriver sent no answer to " + std::string(method) + " " + path +
                                            " within " + patience_text()));
        // The stream can also end because the driver did, before the head was complete; then there
        // is no body to parse.
        const std::size_t head = answer.find("\r\n\r\n");
        if (head == std::string::npos)
            throw std::runtime_error(report("WebKitWebDriver's answer to " + path + " was cut: " + answer));
        // WebDriver wraps each answer in "value". A failure is told by an "error" inside it, and
        // not by the HTTP status, which is not read.
        Json value = Json::parse(answer.substr(head + 4))["value"];
        if (value.is_object() && value.contains("error"))
            throw std::runtime_error("WebKitWebDriver refused " + std::string(method) + " " + path + " " +
                                     first_part(text, 300) + ": " + value["error"].get<std::string>() + ": " +
                                     value.value("message", std::string()));
        return value;
    }

private:
    int port_;
};

// WebKitWebDriver is told its port and cannot be given a port it finds itself: a port that
// another program takes between the look and the start is left for the next one.
std::unique_ptr<WebKitDriver> start_webkit_driver(const PageOptions &options)
{
    for (int attempt = 1;; ++attempt) {
        // A driver that did not listen is destroyed at the end of its turn, before the next port
        // is looked for. The fifth is still there when its report is made.
        auto driver = std::make_unique<WebKitDriver>(free_port(), options);
        if (driver->listening())
            return driver;
        if (attempt == 5)
            throw std::runtime_error(driver->report("WebKitWebDriver did not listen on a free port, 5 times"));
    }
}

// A MiniBrowser in a WebDriver session, showing a copy of the page. In the copy the other files
// are links to the folder's, and index.html alone is written anew, with the recorder that
// console() reads.
class WebKitPage : public OpenPage {
public:
    WebKitPage(const std::string &folder, const PageOptions &options)
        : OpenPage(options.console_errors_end_waits), driver_(start_webkit_driver(options))
    {
        // The driver passes no console on: the page's copy in a folder of its own records it, in
        // a script run before the page's.
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename() != "index.html")
                std::filesystem::create_symlink(entry.path(), copy_.path(entry.path().filename()));
        // index.html was left out of the links above because writing through a link would change
        // the folder's own page.
        std::string page = read_file(folder + "/index.html");
        // The scripts go right after a plain "<head>", 6 characters long, ahead of the page's own
        // scripts. A page without that tag gets neither the recorder nor before_scripts, and its
        // console() is then empty.
        const std::size_t head = page.find("<head>");
        if (head != std::string::npos)
            page.insert(head + 6, "<script>" + std::string(console_recorder) + options.before_scripts + "</script>");
        write_file(copy_.path("index.html"), page);

        std::vector<std::string> arguments = {"--automation"};
        if (!options.webgl)
            arguments.push_back("--enable-webgl=false");
        const Json session = driver_->call(
            "POST", "/session",
            {{"capabilities",
              {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", minibrowser()}, {"args", arguments}}}}}}}});
        // The id is part of the path of each later command, so nothing but this request can be
        // sent before it is known.
        session_ = "/session/" + session["sessionId"].get<std::string>();
        version_ = "WebKitGTK " + session["capabilities"].value("browserVersion", std::string("?"));
        // The driver has time limits of its own for scripts and for loading. They are set from the
        // test's patience, and before the page is opened, as the loading counts against them.
        driver_->call("POST", session_ + "/timeouts", {{"script", patience.count()}, {"pageLoad", patience.count()}});
        // The window's size on the screen, in CSS pixels: room for the page's largest window, or
        // a phone's width, as near as MiniBrowser's narrowest window comes to it.
        const int width = options.phone ? options.phone->width : 1280,
                  height = options.phone ? options.phone->height : 1024;
        // The window gets its size before the page is opened, so that the page is laid out for it
        // from the start.
        driver_->call("POST", session_ + "/window/rect", {{"width", width}, {"height", height}});
        // The copy is served and not the folder, or the page would come without its recorder. Its
        // index.html has been written by now.
        if (!options.from_file)
            server_.emplace(copy_.path(""));
        // WebDriver answers this once the page has loaded, so the constructor returns with it
        // ready.
        driver_->call("POST", session_ + "/url",
                      {{"url", options.from_file ? "file://" + copy_.path("index.html") : server_->url("index.html")}});
    }
    // Ending the session closes the browser, and has to be asked while the driver still runs,
    // which it does until this body is over and the members go. An exception that left a
    // destructor would end the program, hence the catch.
    ~WebKitPage() override
    {
        try {
            driver_->call("DELETE", session_);
        } catch (const std::exception &) {
            // a driver that has gone took its browser with it
        }
    }
    Json evaluate(const std::string &expression) override
    {
        // WebDriver passes a callback as the script's last argument and answers with what it is
        // called with. That is how the value of as_json's promise comes back, as JSON text under
        // "value".
        const Json answer = driver_->call(
            "POST", session_ + "/execute/async",
            {{"script", "const done = arguments[arguments.length - 1]; " + as_json(expression) +
                            ".then((value) => done({value}), (error) => done({error: String(error && error.stack "
                            "|| error)}));"},
             {"args", Json::array()}});
        if (answer.contains("error"))
            throw std::runtime_error("the page threw in WebKit on " + expression + ": " +
                                     answer["error"].get<std::string>());
        return Json::parse(answer["value"].get<std::string>());
    }
    // The view's picture, of which the element's part is taken: WebKitGTK 2.50's pictures of an
    // element alone show a WebGL canvas cut short at the top, or black, in a view taller than
    // about 700 CSS pixels.
    Image picture(const std::string &selector) override
    {
        // The view's picture is in the screen's pixels, so the box, in CSS pixels, is multiplied
        // by the density and rounded: an x of 10.25 at density 2 is 20.5, and becomes 21.
        const Json box = evaluate("(() => { const r = document.querySelector(" + Json(selector).dump() +
                                  ").getBoundingClientRect(), d = devicePixelRatio; return [Math.round(r.x * d), "
                                  "Math.round(r.y * d), Math.round(r.width * d), Math.round(r.height * d)]; })()");
        const Image view = Image::from_png(from_base64(driver_->call("GET", session_ + "/screenshot")));
        const int left = box[0], top = box[1], width = box[2], height = box[3];
        // The picture holds no more than the window shows, so an element that is scrolled away or
        // larger than the view has pixels missing. Checked before the copying, which reads each
        // pixel of the box from the view.
        if (left < 0 || top < 0 || left + width > view.width || top + height > view.height)
            throw std::runtime_error("the element " + selector + " " + box.dump() + " lies outside the view, " +
                                     std::to_string(view.width) + "x" + std::to_string(view.height));
        Image part{width, height, {}};
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                part.pixels.push_back(view.at(x, y));
        return part;
    }
    void drag(double from_x, double from_y, double to_x, double to_y) override
    {
        pointer_drag("mouse", from_x, from_y, to_x, to_y);
    }
    void touch_drag(double from_x, double from_y, double to_x, double to_y) override
    {
        pointer_drag("touch", from_x, from_y, to_x, to_y);
    }
    std::vector<std::string> console() override
    {
        // The record belongs to the page's window, so a newly loaded page starts an empty one. The
        // "|| []" stands in where no recorder ran.
        const Json record = evaluate("window.consoleRecord || []");
        return record.get<std::vector<std::string>>();
    }
    std::string browser_version() override { return version_; }

protected:
    Process &browser() override { return *driver_; }

private:
    // MiniBrowser takes a drag's steps only as a hand makes them, with time between
    void pointer_drag(const char *type, double from_x, double from_y, double to_x, double to_y)
    {
        // Ten steps of 10 ms each make a drag of at least 100 ms.
        driver_->call("POST", session_ + "/actions",
                      {{"actions", pointer_drag_actions(type, from_x, from_y, to_x, to_y, 10)}});
        // Releases the pointer and forgets its state in the driver, so that the next drag starts
        // afresh.
        driver_->call("DELETE", session_ + "/actions");
    }

    std::unique_ptr<WebKitDriver> driver_;
    // Declared before server_, which serves it, so that the server is destroyed first and the
    // folder after it.
    TempDir copy_;
    std::optional<FileServer> server_;
    std::string session_, version_;
};

} // namespace

const std::vector<Engine> &engines()
{
    // Built at the first call and kept until the program ends, so the reference stays valid for
    // callers.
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

// Returns the first thing found missing, as a sentence for the test's reader, or "" when the
// engine can run.
std::string missing_for(Engine engine)
{
    const char *program = engine == Engine::chromium  ? "chromium"
                          : engine == Engine::firefox ? "firefox-esr"
                                                      : webkit_driver;
    const char *group = engine == Engine::chromium ? "web" : "browsers";
    if (!find_on_path(program))
        return std::string("no ") + program + " here: scripts/setup " + group + " installs it";
    // The driver being on the path does not show that the browser it drives is there, so that is
    // looked for on its own.
    if (engine == Engine::webkit && !std::filesystem::exists(minibrowser()))
        return "no " + minibrowser() + " here: scripts/setup browsers installs it";
    // Asked for whichever the engine, because each serves its page with FileServer, which is
    // Python's.
    if (!find_on_path("python3"))
        return "no python3 here: scripts/setup web installs it";
    return "";
}

// Goes through the whole console each time, so an error from before a wait began fails that wait
// too. The report is the browser process's own, with the page's message in it.
void OpenPage::throw_if_the_page_failed()
{
    for (const std::string &message : console())
        if (is_error(message, console_errors_end_waits_))
            throw std::runtime_error(browser().report("the page reported an error: " + message));
}

Image OpenPage::settled_picture(const std::string &selector)
{
    // tools:: is needed: inside this member the bare name would find the member itself and not the
    // function that does the waiting.
    const auto settled =
        tools::settled_picture(browser(), "the page's picture to settle", [&]() -> std::optional<Image> {
            // The page's error comes first because a page that failed may lack the element, and
            // its own message says more than the failed picture would.
            throw_if_the_page_failed();
            return picture(selector);
        });
    if (!settled)
        throw std::runtime_error(
            browser().report("the picture in " + selector + " did not settle within " + patience_text()));
    return *settled;
}

void OpenPage::wait_for(const std::string &expression)
{
    // Kept outside the lambda so that the message after a failed wait can tell what the last look
    // gave.
    Json last;
    if (!browser().wait_until(expression, [&] {
            throw_if_the_page_failed();
            // Boolean() makes a truth value of whatever the expression gives: "ready" is true, 0
            // and undefined are false. A promise is an object and counts as true at once. An
            // expression that throws ends the wait, as evaluate throws.
            return (last = evaluate("Boolean(" + expression + ")")) == true;
        }))
        throw std::runtime_error(
            browser().report("the page's " + expression + " was still " + last.dump() + " after " + patience_text()));
}

std::unique_ptr<OpenPage> open_page(Engine engine, const std::string &folder, const PageOptions &options)
{
    switch (engine) {
    case Engine::chromium:
        return std::make_unique<ChromiumPage>(folder, options);
    case Engine::firefox:
        return std::make_unique<FirefoxPage>(folder, options);
    case Engine::webkit:
        return std::make_unique<WebKitPage>(folder, options);
    }
    // Reached just for a value that is none of the enumeration's, as each case above returns.
    throw std::logic_error("no such engine");
}

} // namespace tools
