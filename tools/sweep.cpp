// sweep HOUSE: what a test or tool process starts with its house (house.h), with one end of a
// socket pair as descriptor 3, whose other end the process holds until it ends. Leaves the
// process's session and tree at once, so that neither a Ctrl+C nor CTest's kill of the process's
// tree reaches it; clears what was left in the temporary directory by earlier processes that no
// sweeper cleared up after; and waits. Once the process has ended without saying that it left
// nothing, ends every program that carries the house in its environment, removes the X lock
// files and sockets of the displays the house recorded whose servers are gone, and removes the
// house.

#include "files.h"
#include "house.h"
#include "patience.h"
#include "wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Sends `signal` to each of `pids`, and waits up to `bound` for all of them to end.
void end(const std::vector<pid_t> &pids, int signal, std::chrono::milliseconds bound)
{
    std::deque<tools::Descriptor> ends;
    tools::Wakeups wakeups{.every_change_wakes = true};
    for (const pid_t pid : pids) {
        // A process's descriptor becomes readable when it ends, whoever's child it is.
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0U));
        if (fd < 0)
            continue; // gone already
        ends.emplace_back(fd);
        wakeups.fds.push_back({.fd = fd});
        kill(pid, signal);
    }
    // ended, reaped or not: its descriptor is readable
    tools::wait_until(
        [&] {
            for (const auto &end : ends)
                if (pollfd watched{.fd = end.get(), .events = POLLIN}; poll(&watched, 1, 0) == 0)
                    return false;
            return true;
        },
        bound, wakeups);
}

// whether a process has ended, reaped or not
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // "1234 (name) S ...": the state follows the name, which may hold spaces and parentheses
    const std::size_t state = line.rfind(')') + 2;
    return state >= line.size() || line[state] == 'Z' || line[state] == 'X';
}

// X's lock file of a display, "/tmp/.X3-lock", holds its server's process number.
void remove_if_stale(const std::string &display)
{
    const std::string number = display.substr(display.find(':') + 1);
    const std::string lock = "/tmp/.X" + number + "-lock";
    std::ifstream file(lock);
    pid_t server = 0;
    if (!(file >> server) || server <= 0 || !ended(server))
        return;
    std::error_code ignored;
    std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
    std::filesystem::remove(lock, ignored);
}

// Ends what carries the house's mark, and removes what it leaves; the caller holds its lock.
void clear(const std::string &house)
{
    // SIGTERM, for the compositors to end their Xwayland and remove its files; what is still
    // there after 10 s, and what was started meanwhile, SIGKILL
    end(tools::carrying(house), SIGTERM, tools::patient(10s));
    for (int round = 0; round < 3; ++round)
        if (const auto left = tools::carrying(house); !left.empty())
            end(left, SIGKILL, tools::patient(10s));
    std::ifstream displays(house + "/displays");
    for (std::string display; std::getline(displays, display);)
        remove_if_stale(display);
    std::error_code ignored;
    std::filesystem::remove_all(house, ignored);
}

// Every house beside this one that nothing holds: its process, and its sweeper, are gone.
void clear_abandoned(const std::filesystem::path &temporary)
{
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(temporary, failed)) {
        if (entry.path().filename().string().rfind("viewer-test-", 0) != 0)
            continue;
        const int lock = open((entry.path() / "lock").c_str(), O_RDWR | O_CLOEXEC);
        if (lock < 0)
            continue; // not a house: a folder of an older harness's, or another's
        if (flock(lock, LOCK_EX | LOCK_NB) == 0)
            clear(entry.path());
        close(lock);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: sweep HOUSE, with the house's socket as descriptor 3\n";
        return 2;
    }
    const std::string house = argv[1];
    const pid_t sweeper = fork();
    if (sweeper != 0)
        return sweeper < 0 ? 1 : 0;
    setsid();

    try {
        clear_abandoned(std::filesystem::path(house).parent_path());
        std::string said;
        char buffer[16];
        for (ssize_t got; (got = read(3, buffer, sizeof buffer)) != 0;)
            if (got > 0)
                said.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        if (said == "done")
            return 0;
        // The process's lock goes with it, though it may go just after its socket has said so; or
        // another process's sweeper, which took the house for abandoned, is clearing it.
        const int lock = open((house + "/lock").c_str(), O_RDWR | O_CLOEXEC);
        if (lock < 0)
            return 0;
        while (flock(lock, LOCK_EX) != 0)
            if (errno != EINTR)
                return 1;
        clear(house);
    } catch (const std::exception &e) {
        std::cerr << "sweep: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
