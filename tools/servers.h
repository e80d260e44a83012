#pragma once

// The web servers that the tests' pages are served from, on ports of 127.0.0.1 that the system
// picks, and a look at what one answers with no browser between.

#include "files.h"
#include "process.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tools {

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
// system picks, which it says.
class FileServer : public WebServer {
public:
    explicit FileServer(const std::string &folder);

private:
    std::string request_log() const override { return errors(); }
};

// whether `program` listens on `port` of 127.0.0.1 yet: false once it has ended, having never
bool listens(Process &program, int port);
// The port of 127.0.0.1 that `program`, started on port 0, listens on once it does, for a
// program that picks its own port and does not say which; throws if it ends first.
int listening_port(Process &program);

namespace detail {
struct NginxFiles {
    TempDir files; // its configuration, its temporary files and its logs
    // the socket it listens on, bound to a port of 127.0.0.1 that the system picked, which it
    // is handed as descriptor 3 and takes as its own: no other program can take the port first
    int port = 0;
    Descriptor listening;
    NginxFiles();
};
} // namespace detail

// Debian's nginx on a port of 127.0.0.1 of its own, serving a folder with the lines that
// docs/web.md gives a site (web/nginx.conf), their Content Security Policy replaced by `policy`
// unless it is "".
class Nginx : private detail::NginxFiles, public WebServer {
public:
    Nginx(const std::string &folder, const std::string &policy);

private:
    std::string request_log() const override { return read_file(files.path("access.log")); }
};
std::unique_ptr<Nginx> start_nginx(const std::string &folder, const std::string &policy = "");

// What a web server answers a GET of a file of its folder ("index.html"), asked as a browser
// asks for one (accepting gzip), with no browser between: the status and the headers, by
// lower-case name.
struct Answer {
    unsigned status = 0;
    std::map<std::string, std::string> headers;
};
// throws, saying why, where no answer comes within the test's patience
Answer ask(const WebServer &server, const std::string &file);

} // namespace tools
