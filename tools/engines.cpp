#include "engine_drivers.h"

#include "settle.h"

#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tools {

namespace drivers {

std::string minibrowser()
{
    for (const char *build : {"webkit2gtk-4.1", "webkitgtk-6.0"})
        if (std::string path = std::string("/usr/lib/" VIEWER_MULTIARCH "/") + build + "/MiniBrowser";
            std::filesystem::exists(path))
            return path;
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
  for (const [method, level] of [['log', 'log'], ['info', 'info'], ['warn', 'warning'], ['error', 'error'], ['debug', 'debug']]) {
    const write = console[method].bind(console);
    console[method] = (...values) => { record.push(`${level}: ${values.map(text).join(' ')}`); write(...values); };
  }
  // an exception is reported as the browsers' own consoles report it: unless the page's own
  // handler prevents that, which it has done once the event's dispatch is over
  addEventListener('error', (event) => {
    if (event instanceof ErrorEvent)
      setTimeout(() => event.defaultPrevented ||
        record.push(`exception: ${event.error ? String(event.error) : event.message}`));
    else if (event.target && (event.target.src || event.target.href))
      record.push(`error: Failed to load resource: ${event.target.src || event.target.href}`);
  }, true);
  addEventListener('unhandledrejection', (event) => record.push(`exception: ${String(event.reason)}`), true);
})();
)";

std::string as_json(const std::string &expression)
{
    return "(async () => JSON.stringify((await (" + expression + ")) ?? null))()";
}

namespace {

// the ports of 127.0.0.1 that the process holds a listening socket on, as the kernel says:
// /proc/net/tcp names each socket by its inode, and the process's descriptors name the inodes
// they hold
std::set<int> listening_ports(pid_t pid)
{
    std::map<std::string, int> ports; // by the socket's inode, "socket:[123]"
    std::istringstream table(read_file("/proc/net/tcp"));
    std::string line;
    std::getline(table, line); // its heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (address.rfind("0100007F:", 0) == 0 && state == "0A") // 127.0.0.1, listening
            ports["socket:[" + inode + "]"] = std::stoi(address.substr(9), nullptr, 16);
    }
    std::set<int> held;
    std::error_code gone;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        std::error_code closed;
        if (const auto found = ports.find(std::filesystem::read_symlink(fd.path(), closed).string());
            found != ports.end())
            held.insert(found->second);
    }
    return held;
}

} // namespace

bool listens(Process &program, int port)
{
    bool up = false;
    program.wait_until("it to listen on port " + std::to_string(port), [&] {
        return (up = listening_ports(program.pid()).count(port) > 0) || program.ending().has_value();
    });
    return up;
}

int listening_port(Process &program)
{
    std::set<int> ports;
    if (!program.wait_until("it to listen on a port of 127.0.0.1",
                            [&] { return !(ports = listening_ports(program.pid())).empty(); }))
        throw std::runtime_error(
            program.report(program.name() + " listened on no port of 127.0.0.1 within " + patience_text()));
    return *ports.begin();
}

std::unique_ptr<WebServer> serve(const std::string &folder, const PageOptions &options)
{
    if (options.policy)
        return start_nginx(folder, *options.policy);
    return std::make_unique<FileServer>(folder);
}

} // namespace drivers

namespace {

// nginx's configuration: in the foreground, with one worker, its files in `files`, serving
// `folder` on `port` with the site's lines, their policy replaced by `policy` unless it is "".
// Its master takes the socket it is handed (without a master, nginx 1.22 crashes on one), and
// its worker runs as the user the tests run as: as root, root, for the tests' own folders.
std::string nginx_configuration(const std::string &folder, const std::string &policy, int port, const TempDir &files)
{
    std::string site = read_file(VIEWER_NGINX_SITE);
    if (!policy.empty()) {
        const std::string header = "add_header Content-Security-Policy \"";
        if (site.find(header) == std::string::npos)
            throw std::logic_error(std::string(VIEWER_NGINX_SITE) + " gives no " + header + "...\"");
        for (std::size_t from = site.find(header); from != std::string::npos; from = site.find(header, from + 1)) {
            const std::size_t value = from + header.size();
            site.replace(value, site.find('"', value) - value, policy);
        }
    }
    write_file(files.path("site.conf"), site);
    std::string temporary;
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        temporary.append("    ").append(kind).append("_temp_path ").append(files.path(kind)).append(";\n");
    return std::string(geteuid() == 0 ? "user root;\n" : "") + "daemon off;\nworker_processes 1;\npid " +
           files.path("nginx.pid") +
           ";\nerror_log stderr warn;\nevents {}\nhttp {\n    include /etc/nginx/mime.types;\n"
           "    default_type application/octet-stream;\n    access_log " +
           files.path("access.log") + ";\n" + temporary +
           "    server {\n        listen 127.0.0.1:" + std::to_string(port) + ";\n        root " + folder +
           ";\n        include " + files.path("site.conf") + ";\n    }\n}\n";
}

// nginx, listening on `listening`, which it is handed as descriptor 3: it takes a socket named
// in its variable NGINX as its own where its address is that of a `listen` line
Command nginx_command(const std::string &folder, const std::string &policy, const detail::NginxFiles &nginx)
{
    write_file(nginx.files.path("nginx.conf"), nginx_configuration(folder, policy, nginx.port, nginx.files));
    // in /usr/sbin, which a user's PATH may not name
    const std::string program = find_on_path("nginx").value_or("/usr/sbin/nginx");
    if (!std::filesystem::exists(program))
        throw std::runtime_error("no nginx here: scripts/setup browsers installs it");
    return Command{.program = program,
                   .arguments = {"-p", nginx.files.path(""), "-c", nginx.files.path("nginx.conf"), "-e", "stderr"},
                   .environment = {{"NGINX", "3;"}},
                   .pass_fds = {nginx.listening.get()}};
}

} // namespace

namespace {

// a socket that listens on a port of 127.0.0.1 that the system picks, and the port: a program
// handed it takes the connections that come to it as they come
int listening_socket(int &port)
{
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    acceptor.listen(asio::socket_base::max_listen_connections);
    port = acceptor.local_endpoint().port();
    return acceptor.release();
}

} // namespace

detail::NginxFiles::NginxFiles() : listening(listening_socket(port))
{
}

Nginx::Nginx(const std::string &folder, const std::string &policy)
    : WebServer(nginx_command(folder, policy, *this), "nginx")
{
    port_ = std::to_string(port);
    // its copy is the one it listens on
    listening.close();
    if (!drivers::listens(*this, port))
        throw std::runtime_error(report("nginx did not take the socket it was handed for port " + port_));
}

std::unique_ptr<Nginx> start_nginx(const std::string &folder, const std::string &policy)
{
    return std::make_unique<Nginx>(folder, policy);
}

Answer ask(const WebServer &server, const std::string &file)
{
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = beast::http;
    const std::string url = server.url(file), path = url.substr(url.find('/', 7));
    const std::string authority = url.substr(7, url.find('/', 7) - 7);
    const std::string host = authority.substr(0, authority.find(':')), port = authority.substr(host.size() + 1);
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(patience);
        stream.connect(asio::ip::tcp::resolver(io).resolve(host, port));
        http::request<http::empty_body> request(http::verb::get, path, 11);
        request.set(http::field::host, authority);
        request.set(http::field::accept_encoding, "gzip");
        // all of the request is written, or it throws
        static_cast<void>(http::write(stream, request));
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        Answer answer{.status = response.result_int(), .headers = {}};
        for (const auto &field : response) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            answer.headers[name] = std::string(field.value());
        }
        return answer;
    } catch (const boost::system::system_error &failed) {
        throw std::runtime_error("no answer from " + url + ": " + failed.code().message());
    }
}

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

void OpenPage::throw_if_the_page_failed()
{
    for (const std::string &message : console())
        if (fails_waits(message, console_errors_end_waits_))
            throw std::runtime_error(browser().report("the page reported an error: " + message));
}

Image OpenPage::settled_picture(const std::string &selector)
{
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
                return (last = evaluate("Boolean(" + expression + ")")) == true;
            } catch (const std::exception &e) {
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
