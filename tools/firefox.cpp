// Firefox, through WebDriver BiDi, which it speaks itself over a WebSocket on 127.0.0.1; the
// WebSocket through Boost.Beast.

#include "engine_drivers.h"

#include "xserver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>

namespace tools::drivers {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// Writes the profile that Firefox is to start with, and gives the command that starts it. Settings
// go into user.js, which Firefox reads as it starts, so they must be written before the process
// runs; options left at their defaults add no line.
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
    if (!options.javascript)
        prefs += "user_pref(\"javascript.enabled\", false);\n";
    if (options.density != 1)
        prefs +=
            "user_pref(\"layout.css.devPixelsPerPx\", \"" + std::to_string(std::lround(options.density)) + "\");\n";
    // write_file makes no directories, so the profile's own has to be there first.
    std::filesystem::create_directories(profile.path("profile"));
    write_file(profile.path("profile/user.js"), prefs);
    // Port 0 has Firefox take a free port, so that several can run at once; the constructor of
    // Firefox reads from its output which one it took.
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

// A base, not a member, of Firefox: bases are made in the order they are listed, so the directory
// exists before Process is given a command that names it, and is removed only after Process has
// been destroyed.
struct FirefoxSetup {
    TempDir profile;
};

// The browser's process and the WebSocket to it, as one object. Nothing runs in the background:
// messages are read and written only while a wait or console() runs the connection's work, so the
// members need no lock.
class Firefox : private FirefoxSetup, public Process {
public:
    explicit Firefox(const PageOptions &options) : Process(firefox_command(profile, options), "Firefox")
    {
        const std::regex listening(R"(WebDriver BiDi listening on ws://127\.0\.0\.1:(\d+))");
        std::smatch found;
        int port = 0;
        if (!wait_until("it to listen for WebDriver BiDi", [&] {
                const std::string said = errors();
                return std::regex_search(said, found, listening) && (port = std::stoi(found[1]), true);
            }))
            throw std::runtime_error(report("Firefox did not say where it listens within " + patience_text()));
        try {
            connect_local(socket_.next_layer(), port);
        } catch (const std::exception &e) {
            throw std::runtime_error(
                report(std::string("Firefox refused the connection it said it listens for: ") + e.what()));
        }
        // Empty until the handshake's handler has run, then holding its result, which may be an
        // error or success. Done asynchronously, the handshake can be given up when the patience
        // runs out.
        std::optional<beast::error_code> handshaken;
        socket_.async_handshake("127.0.0.1:" + std::to_string(port), "/session",
                                [&](beast::error_code failed) { handshaken = failed; });
        const auto answered = [&] { return handshaken.has_value(); };
        if (!wait_until("Firefox's WebSocket handshake", answered, patience, wakeup()))
            throw std::runtime_error(
                report("Firefox did not answer the WebSocket's handshake within " + patience_text()));
        if (*handshaken)
            throw std::runtime_error(report("Firefox refused the WebSocket: " + handshaken->message()));
        // Reading starts once the handshake is done and before the first call, whose answer could
        // not come in otherwise. The session must be made before it can subscribe, and the
        // console's messages are sent only after that.
        read_next();
        call("session.new", {{"capabilities", Json::object()}});
        call("session.subscribe", {{"events", {"log.entryAdded"}}});
    }

    // Sends a command and waits for the answer that carries its id, while events and other answers
    // may come in between. Throws if the socket fails, if no answer comes in time, or if Firefox
    // answers with an error.
    Json call(const std::string &method, const Json &parameters)
    {
        const int id = next_id_++;
        send(Json{{"id", id}, {"method", method}, {"params", parameters}}.dump());
        // Points into answers_, where a later message can move the elements, so it is used before
        // anything more is received.
        const Json *answer = nullptr;
        const auto come = [&] {
            if (failure_)
                throw std::runtime_error(report("Firefox's WebSocket failed: " + failure_->message()));
            for (const Json &a : answers_)
                if (a["id"] == id)
                    return (answer = &a), true;
            return false;
        };
        if (!wait_until("answer to " + method, come, patience, wakeup()))
            throw std::runtime_error(report("Firefox sent no answer to " + method + " within " + patience_text()));
        if ((*answer)["type"] == "error")
            throw std::runtime_error("Firefox refused " + method + " " + parameters.dump() + ": " +
                                     (*answer)["error"].get<std::string>() + ": " +
                                     answer->value("message", std::string()));
        return (*answer)["result"];
    }

    // every message of the context's console so far
    std::vector<std::string> console(const std::string &context)
    {
        // Takes in what has already arrived, without waiting: no call may have run the connection
        // since the page last spoke. The events are kept, so each call gives the whole list again.
        receive();
        std::vector<std::string> messages;
        for (const Json &e : events_) {
            if (e["method"] != "log.entryAdded")
                continue;
            const Json &entry = e["params"];
            // The subscription covers every context, so messages from others, or with no context
            // named, are left out here.
            if (entry.value("source", Json::object()).value("context", "") != context)
                continue;
            const std::string text = entry.value("text", "");
            // Firefox reports a violation of the site's policy as a script's error, which
            // Chromium reports as an error of the page's: it is the page's, not an exception
            const bool script = entry["type"] == "javascript";
            const bool policy = script && text.rfind("Content-Security-Policy:", 0) == 0;
            // A call of the console has a method, which is taken before the level:
            // console.warn("x") becomes "warning: x". An uncaught TypeError has the type
            // "javascript" and becomes "exception: ...", which fails a wait whatever the options
            // say.
            messages.push_back(console_line(policy   ? "error"
                                            : script ? "exception"
                                                     : entry.value("method", entry.value("level", "log")),
                                            text));
        }
        return messages;
    }

private:
    // Woken by what comes on the socket, and by the look again that a write may need: what
    // Beast has read is handled when the connection's work is run.
    Wakeups wakeup()
    {
        return Wakeups{.fds = {{.fd = socket_.next_layer().native_handle(), .drain = [this] { return receive(); }}}};
    }

    // runs what the connection has ready to do; whether anything was
    bool receive()
    {
        // a context that ran out of work stops, and runs nothing more until it is restarted
        if (io_.stopped())
            io_.restart();
        // poll runs only the handlers that are ready and returns at once, so this never blocks a
        // wait.
        return io_.poll() > 0;
    }

    // Reads the next message, and the next once it has come: answers and events, in order.
    void read_next()
    {
        socket_.async_read(incoming_, [this](beast::error_code failed, std::size_t) {
            if (failed) {
                // Only noted here, since this runs inside the connection's work; the next look of
                // a call throws it. No further read is started.
                failure_ = failed;
                return;
            }
            Json message = Json::parse(beast::buffers_to_string(incoming_.data()));
            // async_read appends to the buffer, so the message is taken out before the next read,
            // or the two would be parsed as one.
            incoming_.consume(incoming_.size());
            (message.contains("id") ? answers_ : events_).push_back(std::move(message));
            read_next();
        });
    }

    // Sends a message, one after another: Beast takes one write at a time.
    void send(std::string text)
    {
        outgoing_.push_back(std::move(text));
        // A size of 1 means that nothing was being written. Otherwise the handler of the write
        // under way goes on to this message.
        if (outgoing_.size() == 1)
            write_next();
    }
    void write_next()
    {
        // The buffer only refers to the text, which therefore stays at the front until its write
        // is done. A deque keeps it in place while send adds others behind it.
        socket_.async_write(asio::buffer(outgoing_.front()), [this](beast::error_code failed, std::size_t) {
            if (failed) {
                failure_ = failed;
                // The text stays in the queue, so no later send starts another write on the failed
                // socket.
                return;
            }
            outgoing_.pop_front();
            if (!outgoing_.empty())
                write_next();
        });
    }

    asio::io_context io_;
    // Declared after io_, which it is built on, and so destroyed before it.
    beast::websocket::stream<asio::ip::tcp::socket> socket_{io_};
    beast::flat_buffer incoming_;
    std::deque<std::string> outgoing_;
    std::optional<beast::error_code> failure_;
    std::vector<Json> answers_, events_;
    int next_id_ = 1;
};

// what a script.evaluate's result stands for: the page's value, sent as JSON text
Json evaluated(const Json &result, const std::string &expression, const char *engine)
{
    // An expression that throws still gets a proper answer from Firefox, not a refusal, so call
    // lets it through and it is told apart here.
    if (result["type"] == "exception")
        throw std::runtime_error(std::string("the page threw in ") + engine + " on " + expression + ": " +
                                 result["exceptionDetails"].value("text", result.dump()));
    const Json &value = result["result"];
    // as_json's text "[1,2]" becomes an array of two numbers. Where stringify gave no string, as
    // for a function, the value is null.
    return value["type"] == "string" ? Json::parse(value["value"].get<std::string>()) : Json();
}

class FirefoxPage : public WebDriverPage {
public:
    // Returns with the page loaded. The viewport and the script go in before the page is opened,
    // so that its first layout and its first script already find them. Drags are given 0 ms
    // between steps.
    FirefoxPage(const std::string &folder, const PageOptions &options)
        : WebDriverPage(options.console_errors_end_waits, 0), firefox_(options)
    {
        // The tab that Firefox started with, on about:blank; the page is opened in it, and every
        // later command names it.
        context_ = firefox_.call("browsingContext.getTree", Json::object())["contexts"][0]["context"];
        // room for the page's largest window, as Chromium's window has
        Json viewport = {{"context", context_}, {"viewport", {{"width", 1280}, {"height", 1024}}}};
        if (options.phone)
            viewport = {{"context", context_},
                        {"viewport", {{"width", options.phone->width}, {"height", options.phone->height}}},
                        {"devicePixelRatio", options.phone->density}};
        firefox_.call("browsingContext.setViewport", viewport);
        if (!options.before_scripts.empty())
            firefox_.call("script.addPreloadScript",
                          {{"functionDeclaration", "() => {\n" + options.before_scripts + "\n}"}});
        if (!options.from_file)
            server_ = serve(folder, options);
        // The query goes only on a served address: index.html with "?v=2" is asked for with both,
        // but from a file as index.html alone. server_ has to be set by now, as it gives the
        // address.
        url_ = options.from_file ? "file://" + folder + "/" + options.page : server_->url(options.page + options.query);
        // "complete" holds the answer back until the page's load event, so what follows does not
        // meet a half-loaded page.
        firefox_.call("browsingContext.navigate", {{"context", context_}, {"url", url_}, {"wait", "complete"}});
    }
    Json evaluate(const std::string &expression) override
    {
        // as_json makes a promise of the expression, so without awaitPromise the answer would
        // describe the promise, not its value.
        return evaluated(firefox_.call("script.evaluate", {{"expression", as_json(expression)},
                                                           {"target", {{"context", context_}}},
                                                           {"awaitPromise", true}}),
                         expression, "Firefox");
    }
    Image picture(const std::string &selector) override
    {
        const Json box = evaluate(element_box(selector));
        // an element not laid out shows nothing
        if (box[2].get<double>() < 1 || box[3].get<double>() < 1)
            return Image{};
        // The box is measured from the viewport's corner in CSS pixels, as the clip is by default,
        // so it goes over as it is.
        const Json shot = firefox_.call(
            "browsingContext.captureScreenshot",
            {{"context", context_},
             {"clip", {{"type", "box"}, {"x", box[0]}, {"y", box[1]}, {"width", box[2]}, {"height", box[3]}}}});
        return Image::from_png(from_base64(shot["data"]));
    }
    std::vector<std::string> console() override { return firefox_.console(context_); }
    std::string browser_version() override { return "Firefox " + firefox_version(); }
    std::string url() override { return url_; }

protected:
    Process &browser() override { return firefox_; }

private:
    // "Mozilla Firefox 153.9.0esr\n"
    static std::string firefox_version()
    {
        const std::string said = command_output({"firefox-esr", "--version"}, patience);
        // In the example above the last space is at 15, so the version starts at 16, and the
        // newline is cut off, leaving "153.9.0esr". With no space, rfind's npos plus 1 is 0, and
        // the text is taken from its start.
        const std::size_t from = said.rfind(' ') + 1;
        return said.substr(from, said.find_last_not_of(" \n") + 1 - from);
    }

    void perform(const Json &actions) override
    {
        // The actions end with the pointer's own up, so nothing is left pressed and no separate
        // release is sent.
        firefox_.call("input.performActions", {{"context", context_}, {"actions", actions}});
    }

    // Being this class's member, it is destroyed before the base's server_: the browser ends while
    // its server is still there.
    Firefox firefox_;
    std::string context_, url_;
};

} // namespace

std::unique_ptr<OpenPage> open_firefox_page(const std::string &folder, const PageOptions &options)
{
    return std::make_unique<FirefoxPage>(folder, options);
}

} // namespace tools::drivers
