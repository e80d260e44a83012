#include "servers.h"

#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tools {

namespace {

Command file_server(const std::string &folder)
{
    // unbuffered, so that the line with its port comes as soon as it listens
    return Command{.program = "python3",
                   .arguments = {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, "0"},
                   .environment = {{"LD_PRELOAD", std::nullopt}}};
}

} // namespace

std::vector<std::string> WebServer::requested() const
{
    const std::string log = request_log();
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
                        const std::string said = output();
                        return std::regex_search(said, found, listening) && (port_ = found[1], true);
                    },
                    patience, {.every_change_wakes = true}))
        throw std::runtime_error(report("the file server did not say where it listens within " + patience_text()));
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
    if (!listens(*this, port))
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

} // namespace tools
