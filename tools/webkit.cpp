// WebKit: WebKitGTK's MiniBrowser, through WebKitWebDriver, which speaks WebDriver over HTTP on
// a port of 127.0.0.1 that it picks; the HTTP through Boost.Beast, on one connection.

#include "engine_drivers.h"

#include "xserver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace tools::drivers {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct WebKitSetup {
    TempDir temporary;
};

class WebKitDriver : private WebKitSetup, public Process {
public:
    // on a port that the system picks, which it says only to the kernel
    explicit WebKitDriver(const PageOptions &options)
        : Process(Command{.program = webkit_driver,
                          .arguments = {"--port=0"},
                          .display = shared_server().display(),
                          .environment = {{"LD_PRELOAD", std::nullopt},
                                          {"GDK_SCALE", std::to_string(std::lround(
                                                            options.phone ? options.phone->density : options.density))},
                                          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                          {"NO_AT_BRIDGE", "1"},
                                          {"TMPDIR", temporary.path("")}},
                          .own_group = true},
                  "WebKitWebDriver"),
          port_(listening_port(*this))
    {
        connect_local(socket_, port_);
    }

    // a WebDriver command's answer's value; throws, with WebDriver's error, on an error
    Json call(const char *method, const std::string &path, const Json &body = Json())
    {
        http::request<http::string_body> request(http::string_to_verb(method), path, 11);
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        request.set(http::field::content_type, "application/json; charset=utf-8");
        if (!body.is_null())
            request.body() = body.dump();
        request.prepare_payload();
        beast::flat_buffer buffer;
        http::response<http::string_body> answer;
        std::optional<beast::error_code> done;
        // An answer that never came leaves its handlers waiting on what goes out of scope here:
        // they are cancelled and run before it does, and the connection, half used, is closed.
        struct Unfinished {
            WebKitDriver &driver;
            const std::optional<beast::error_code> &done;
            ~Unfinished()
            {
                if (done)
                    return;
                try {
                    driver.socket_.close();
                    driver.io_.restart();
                    driver.io_.poll();
                } catch (const std::exception &) {
                    // what failed has nothing more to say: the call has failed already
                }
            }
        } unfinished{*this, done};
        http::async_write(socket_, request, [&](beast::error_code failed, std::size_t) {
            if (failed)
                done = failed;
            else
                http::async_read(socket_, buffer, answer, [&](beast::error_code read, std::size_t) { done = read; });
        });
        // a context that ran out of work stops, and runs nothing more until it is restarted
        io_.restart();
        const Wakeups answering{.fds = {{.fd = socket_.native_handle(), .drain = [&] { return io_.poll() > 0; }}}};
        const auto answered = [&] { return done.has_value(); };
        if (!wait_until("answer to " + path, answered, patience, answering))
            throw std::runtime_error(report("WebKitWebDriver sent no answer to " + std::string(method) + " " + path +
                                            " within " + patience_text()));
        if (*done)
            throw std::runtime_error(report("WebKitWebDriver's answer to " + std::string(method) + " " + path +
                                            " did not come whole: " + done->message()));
        Json value = Json::parse(answer.body())["value"];
        if (value.is_object() && value.contains("error"))
            throw std::runtime_error("WebKitWebDriver refused " + std::string(method) + " " + path + " " +
                                     first_part(request.body(), 300) + ": " + value["error"].get<std::string>() + ": " +
                                     value.value("message", std::string()));
        return value;
    }

private:
    int port_;
    // the session's one connection to the driver
    asio::io_context io_;
    asio::ip::tcp::socket socket_{io_};
};

class WebKitPage : public WebDriverPage {
public:
    WebKitPage(const std::string &folder, const PageOptions &options)
        // MiniBrowser takes a drag's steps only as a hand makes them, with time between
        : WebDriverPage(options.console_errors_end_waits, 10), driver_(std::make_unique<WebKitDriver>(options))
    {
        // The driver passes no console on: the page's copy in a folder of its own records it, in
        // a script run before the page's.
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            // not the page, nor its gzipped copy, which a server would send in place of the copy's page
            if (entry.path().filename() != options.page && entry.path().filename() != options.page + ".gz")
                std::filesystem::create_symlink(entry.path(), copy_.path(entry.path().filename()));
        // a file of the page's own, which a site's policy lets it run, as it would not an inline script
        write_file(copy_.path("console-recorder.js"), std::string(console_recorder) + options.before_scripts);
        std::string page = read_file(folder + "/" + options.page);
        const std::size_t head = page.find("<head>");
        if (head != std::string::npos)
            page.insert(head + 6, "<script src=\"console-recorder.js\"></script>");
        write_file(copy_.path(options.page), page);

        std::vector<std::string> arguments = {"--automation"};
        if (!options.webgl)
            arguments.push_back("--enable-webgl=false");
        if (!options.javascript)
            arguments.push_back("--enable-javascript=false");
        const Json session = driver_->call(
            "POST", "/session",
            {{"capabilities",
              {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", minibrowser()}, {"args", arguments}}}}}}}});
        session_ = "/session/" + session["sessionId"].get<std::string>();
        version_ = "WebKitGTK " + session["capabilities"].value("browserVersion", std::string("?"));
        driver_->call("POST", session_ + "/timeouts", {{"script", patience.count()}, {"pageLoad", patience.count()}});
        // The window's size on the screen, in CSS pixels: room for the page's largest window, or
        // a phone's width, as near as MiniBrowser's narrowest window comes to it.
        const int width = options.phone ? options.phone->width : 1280,
                  height = options.phone ? options.phone->height : 1024;
        driver_->call("POST", session_ + "/window/rect", {{"width", width}, {"height", height}});
        if (!options.from_file)
            server_ = serve(copy_.path(""), options);
        url_ = options.from_file ? "file://" + copy_.path(options.page) : server_->url(options.page + options.query);
        driver_->call("POST", session_ + "/url", {{"url", url_}});
    }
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
        const Json box = evaluate(element_box(selector));
        const Image view = Image::from_png(from_base64(driver_->call("GET", session_ + "/screenshot")));
        // in the view's pixels, the screen's
        const auto pixels = [&](int i) {
            return static_cast<int>(std::lround(box[i].get<double>() * box[4].get<double>()));
        };
        const int left = pixels(0), top = pixels(1), width = pixels(2), height = pixels(3);
        if (left < 0 || top < 0 || left + width > view.width || top + height > view.height)
            throw std::runtime_error("the element " + selector + " " + box.dump() + " lies outside the view, " +
                                     std::to_string(view.width) + "x" + std::to_string(view.height));
        Image part{width, height, {}};
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                part.pixels.push_back(view.at(x, y));
        return part;
    }
    std::vector<std::string> console() override
    {
        std::vector<std::string> messages;
        for (const Json &message : evaluate("window.consoleRecord || []"))
            messages.push_back(console_line(message[0], message[1]));
        return messages;
    }
    std::string browser_version() override { return version_; }
    std::string url() override { return url_; }

protected:
    Process &browser() override { return *driver_; }

private:
    void perform(const Json &actions) override
    {
        driver_->call("POST", session_ + "/actions", {{"actions", actions}});
        driver_->call("DELETE", session_ + "/actions");
    }

    std::unique_ptr<WebKitDriver> driver_;
    TempDir copy_;
    std::string session_, version_, url_;
};

} // namespace

std::unique_ptr<OpenPage> open_webkit_page(const std::string &folder, const PageOptions &options)
{
    return std::make_unique<WebKitPage>(folder, options);
}

} // namespace tools::drivers
