#pragma once

#include "child.h"
#include "files.h"
#include "subprocess.h"

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// A private virtual X server (Xvfb, or another) for one test process, on a display number that the
// server picks itself, so that test processes never meet. It listens only on Linux's abstract
// socket, and so makes no file (no socket in /tmp/.X11-unix, no lock file) that another
// server, or anything cleaning up after one, could take for its own.
class XServer {
public:
    XServer(int width = 4096, int height = 2400);
    // Another X server, started as `command` says, with the environment changed by
    // `environment`; `hint` says how to install it, should it be missing. The options that make
    // it a private server, as Xvfb is here, are added: -displayfd, -nolisten tcp, -nolisten
    // unix and -noreset.
    XServer(const std::vector<std::string> &command, const Environment &environment, const std::string &hint);
    // ends the server as a user would: SIGTERM, and SIGKILL if it still runs 10 s later
    ~XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // ":N", as DISPLAY takes it
    const std::string &display() const { return display_; }
    pid_t pid() const { return server_->pid(); }

    // The server dies at once, as if it had crashed.
    void kill();

private:
    TempDir files_; // what the server writes to its standard error
    std::optional<Child> server_;
    std::string display_;
};

// The one server that every test in this process shares, started on first use.
XServer &shared_server();

} // namespace tools
