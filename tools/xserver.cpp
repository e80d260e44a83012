/*
 * Starts an X server as a child process and learns from a pipe which display number it picked. The
 * constructor that takes a command does the work, and the one that takes a size hands it an Xvfb
 * command. It returns only once the number has come; otherwise it kills the server and throws with
 * the end of what the server wrote to its standard error.
 */
#include "xserver.h"

#include "patience.h"
#include "wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tools {

using namespace std::chrono_literals;

namespace {

// Reads one line from `fd`, a pipe's nonblocking end, within `bound`: what was read by then, and
// whether the line was finished.
std::pair<std::string, bool> read_line(int fd, std::chrono::milliseconds bound)
{
    std::string read;
    bool open = true;
    // Both new bytes and the pipe's end make the descriptor readable, so the wait need not look
    // again on a timer.
    const Wakeups readable{.fds = {{.fd = fd,
                                    .drain =
                                        [&] {
                                            bool came = false;
                                            // The read comes first in the condition, so it runs
                                            // even after the end was seen, and open never turns
                                            // true again.
                                            open = read_available(fd, read, came) && open;
                                            return came;
                                        }}},
                           .every_change_wakes = true};
    const auto line_or_end = [&] { return read.find('\n') != std::string::npos || !open; };
    wait_until(line_or_end, bound, readable);
    const std::size_t end = read.find('\n');
    // "73\n" gives "73" and true; "7" alone gives "7" and false, so half a number is never taken
    // for a display.
    return end == std::string::npos ? std::pair(read, false) : std::pair(read.substr(0, end), true);
}

} // namespace

XServer::XServer(int width, int height)
    : XServer({"Xvfb", "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24"}, {},
              "scripts/setup screenshot installs Xvfb")
{
}

XServer::XServer(const std::vector<std::string> &command, const Environment &environment, const std::string &hint)
{
    // The command must hold at least the program's name: the added options go in right after it,
    // before the caller's own.
    const std::string &name = command.front();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe for the X server's display number: ") +
                                 std::strerror(errno));
    Descriptor reading(fds[0]), writing(fds[1]);
    if (fcntl(reading.get(), F_SETFL, O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot read the X server's pipe without blocking: ") +
                                 std::strerror(errno));
    // The server writes its display number to descriptor 3 once it accepts clients. It listens
    // on neither TCP nor a socket file, and goes on as it is when its last client leaves.
    try {
        std::vector<std::string> words = command;
        words.insert(words.begin() + 1, {"-displayfd", "3", "-nolisten", "tcp", "-nolisten", "unix", "-noreset"});
        server_.emplace(words, environment, "/dev/null", files_.path("errors"), std::vector<int>{writing.get()}, false,
                        patient(10s));
    } catch (const std::exception &e) {
        throw std::runtime_error(std::string(e.what()) + " (" + hint + ")");
    }
    // While this process held a writing end, the pipe would not end when the server died, and the
    // read would last its full bound.
    writing.close();

    auto [number, finished] = read_line(reading.get(), patience);
    if (!finished || number.empty()) {
        // Asked before the kill below, which would otherwise pass for the server's own ending.
        const auto ending = server_->ending();
        std::string what = ending ? name + " " + describe(*ending) + " before it took clients"
                                  : name + " did not take clients within " + patience_text();
        server_->kill();
        throw std::runtime_error(what + "; it said:\n" + last_part(read_file(files_.path("errors")), 2000));
    }
    display_ = ":" + number;
}

void XServer::kill()
{
    server_->kill();
}

XServer &shared_server()
{
    // Should the constructor throw, the next call tries again.
    static XServer server;
    return server;
}

} // namespace tools
