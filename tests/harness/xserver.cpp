/*
 * Runs Xvfb as a child process and learns its display number through a pipe, so a constructed
 * server already accepts clients. The destructor and a test's own kill() end it the same way.
 */
#include "xserver.h"

#include "process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

XServer::XServer(int width, int height)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    // The server writes its display number to this descriptor once it accepts clients.
    pid_ = spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                  std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                  "tcp", "-noreset"},
                 {}, "/dev/null", "/dev/null", pipe_fds[1]);
    // With the parent's copy open, a server that died early would bring no end of file, and the
    // poll would run its full time.
    close(pipe_fds[1]);

    std::string number;
    pollfd ready{pipe_fds[0], POLLIN, 0};
    char c;
    while (poll(&ready, 1, 60'000) == 1 && read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe_fds[0]);
    if (number.empty()) {
        kill();
        throw std::runtime_error("Xvfb did not start within 60 s (is it installed?)");
    }
    display_ = ":" + number;
}

XServer::~XServer()
{
    kill();
}

void XServer::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    // Reaps the child; the -1 then makes a second call, such as the destructor's, do nothing.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

XServer &shared_server()
{
    static XServer server;
    return server;
}
