#pragma once

#include <sys/types.h>

#include <string>

// A private virtual X server (Xvfb) for one test process, on a display number that the
// server picks itself, so that test processes never meet.
class XServer {
public:
    XServer(int width = 4096, int height = 2400);
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    // ":N", as DISPLAY takes it
    const std::string &display() const { return display_; }
    pid_t pid() const { return pid_; }

    // the server dies at once, as if it had crashed
    void kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The one server that every test in this process shares, started on first use.
XServer &shared_server();
