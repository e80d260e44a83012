// sweep HOUSE [REPORT]: what a test or tool process starts with its house (house.h), with one
// end of a socket pair as descriptor 3, whose other end the process holds until it ends. Leaves the
// process's session and tree at once, so that neither a Ctrl+C nor CTest's kill of the process's
// tree reaches it; clears what was left in the temporary directory by earlier processes that no
// sweeper cleared up after; and waits. Once the process has ended without saying that it left
// nothing, ends every program that carries the house in its environment, removes the X lock
// files and sockets of the displays the house recorded whose servers are gone, and removes the
// house; and writes to REPORT, if it is given, each signal it sent, to which program, and each
// file it removed.
//
// sweep --while PID HOUSE: keeps HOUSE, a folder that a script made, for as long as process PID
// runs, as a process's own sweeper keeps its house, and then clears it in the same way: the
// Wine prefix that the Windows program's tests share is recorded in one that CTest's life
// bounds, so that the folder in /tmp of the prefix's server goes with the server however CTest
// was stopped, and whether or not a test that runs Wine was running then.

#include "files.h"
#include "house.h"
#include "patience.h"
#include "subprocess.h"
#include "wait.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the sweeper did, a line each, for the report.
using Account = std::vector<std::string>;

// a process's command line, its words spaced, or "" once it is gone
std::string command_line(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line;
    for (std::string word; std::getline(file, word, '\0');)
        line.append(line.empty() ? "" : " ").append(word);
    return line;
}

// Sends `signal` to each of `pids`, and waits up to `bound` for all of them to end.
void end(const std::vector<pid_t> &pids, int signal, std::chrono::milliseconds bound, Account &account)
{
    std::deque<tools::Descriptor> ends;
    tools::Wakeups wakeups{.every_change_wakes = true};
    for (const pid_t pid : pids) {
        // A process's descriptor becomes readable when it ends, whoever's child it is; and it
        // names that process, whose number may be another's once it is reaped.
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0U));
        if (fd < 0)
            continue; // gone already
        ends.emplace_back(fd);
        wakeups.fds.push_back({.fd = fd});
        const std::string command = command_line(pid);
        if (syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0U) == 0)
            account.push_back(std::string(sigabbrev_np(signal)) + " " + std::to_string(pid) + " " + command);
    }
    // ended, reaped or not: its descriptor is readable
    tools::wait_until(
        [&] {
            return std::all_of(ends.begin(), ends.end(), [](const auto &end) { return tools::has_ended(end.get()); });
        },
        bound, wakeups);
}

// Removes what is left of the X lock file and socket of a display whose server has ended.
void remove_stale(const tools::XDisplay &display, Account &account)
{
    for (const std::string &path : tools::x_files_left(display)) {
        std::error_code ignored;
        if (std::filesystem::remove(path, ignored))
            account.push_back("removed " + path);
    }
}

// Removes the X lock files, and their sockets, that were made while the house lived and whose
// server is gone: a compositor stopped as it started its Xwayland has made them before the house
// could record them. A lock that names no running process (none, or a zombie that its new
// parent has yet to reap) is stale by X's own rule, which any X server that wants the display
// applies too.
void remove_abandoned_locks(const std::string &house, Account &account)
{
    std::error_code unknown;
    const auto born = std::filesystem::last_write_time(house + "/lock", unknown);
    if (unknown)
        return;
    for (const auto &entry : std::filesystem::directory_iterator("/tmp", unknown)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with(".X") || !name.ends_with("-lock"))
            continue;
        std::error_code gone;
        if (std::filesystem::last_write_time(entry.path(), gone) < born || gone)
            continue;
        std::ifstream lock(entry.path());
        pid_t holder = 0;
        if (!(lock >> holder) || holder <= 0 || tools::running(holder))
            continue;
        // ".X" display "-lock"
        std::string display = ":";
        display.append(std::string_view(name).substr(2, name.size() - 2 - 5));
        remove_stale({.name = display, .server = holder}, account);
    }
}

// whether a process works in `folder` or under it: a Wine server does in its own
bool used(const std::string &folder)
{
    for (const pid_t pid : tools::processes()) {
        std::error_code gone;
        const std::string cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", gone).string();
        if (!gone && (cwd == folder || cwd.starts_with(folder + "/")))
            return true;
    }
    return false;
}

// Removes the folder of a Wine prefix's server once the server has ended, as it does by itself
// a few seconds after its last program; one that still works after that, another's program
// keeps, and the folder stays.
void remove_once_unused(const std::string &folder, Account &account)
{
    std::error_code ignored;
    if (!std::filesystem::exists(folder, ignored))
        return;
    if (!tools::wait_until([&] { return !used(folder); }, tools::patient(20s), {})) {
        account.push_back("left " + folder + ": a Wine server still works there");
        return;
    }
    if (std::filesystem::remove_all(folder, ignored) > 0)
        account.push_back("removed " + folder);
}

// Ends what carries the house's mark, and removes what it leaves; the caller holds its lock.
Account clear(const std::string &house)
{
    Account account;
    // SIGTERM, for the compositors to end their Xwayland and remove its files; what is still
    // there after 10 s, and what was started meanwhile, SIGKILL
    end(tools::carrying(house), SIGTERM, tools::patient(10s), account);
    for (int round = 0; round < 3; ++round)
        if (const auto left = tools::carrying(house); !left.empty())
            end(left, SIGKILL, tools::patient(10s), account);
    // what even SIGKILL did not end (a process stuck in the kernel) keeps its files
    const std::vector<pid_t> left = tools::carrying(house);
    for (const tools::XDisplay &display : tools::recorded_x_displays(house))
        if (std::find(left.begin(), left.end(), display.server) == left.end())
            remove_stale(display, account);
    remove_abandoned_locks(house, account);
    for (const std::string &folder : tools::recorded_wine_folders(house))
        remove_once_unused(folder, account);
    if (!tools::remove_folder(house))
        account.push_back("left " + house + ": something made files in it as it was removed");
    return account;
}

// Every house beside this one that nothing holds: its process, and its sweeper, are gone.
void clear_abandoned(const std::filesystem::path &temporary)
{
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator(temporary, failed)) {
        if (entry.path().filename().string().rfind("viewer-test-", 0) != 0)
            continue;
        const int lock = open((entry.path() / "lock").c_str(), O_RDWR | O_CLOEXEC);
        if (lock < 0) {
            // Not a house, or all that a house's removal left: a folder that is empty a minute
            // after it was last changed, long after a house locks itself once made, goes.
            std::error_code unknown;
            const auto changed = std::filesystem::last_write_time(entry.path(), unknown);
            if (!unknown && std::filesystem::file_time_type::clock::now() - changed > 1min &&
                std::filesystem::is_empty(entry.path(), unknown))
                std::filesystem::remove(entry.path(), unknown);
            continue;
        }
        if (flock(lock, LOCK_EX | LOCK_NB) == 0)
            (void)clear(entry.path());
        close(lock);
    }
}

} // namespace

// Leaves the caller's session and tree, with the standard streams of a daemon: the caller
// goes on at once, and a reader of its output (CTest) waits for no writer of this process's.
// Whether this is the process that goes on.
bool leave()
{
    const pid_t sweeper = fork();
    if (sweeper != 0) {
        if (sweeper < 0)
            std::exit(1);
        return false;
    }
    setsid();
    if (const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC); nothing >= 0)
        for (int fd = 0; fd < 3; ++fd)
            static_cast<void>(dup2(nothing, fd));
    return true;
}

// sweep --while PID HOUSE
int keep_while(const std::string &pid, const std::string &house)
{
    // the process, named by its descriptor, which is readable once it has ended
    const int process = static_cast<int>(syscall(SYS_pidfd_open, std::stoi(pid), 0U));
    if (process < 0) {
        std::cerr << "sweep: there is no process " << pid << " to keep " << house << " for\n";
        return 1;
    }
    // locked before it takes its name, as a process's house is, for no other sweeper to take the
    // house for abandoned; the lock is held by the sweeper that goes on
    const std::string lock = house + "/lock";
    const int locked = open((lock + ".new").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (locked < 0 || flock(locked, LOCK_EX) != 0 || rename((lock + ".new").c_str(), lock.c_str()) != 0) {
        std::cerr << "sweep: cannot lock " << house << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (!leave())
        return 0;
    try {
        clear_abandoned(std::filesystem::path(house).parent_path());
        pollfd ended{.fd = process, .events = POLLIN};
        while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
        }
        (void)clear(house);
    } catch (const std::exception &) {
        return 1; // with no one to tell: its errors go nowhere
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--while")
        return keep_while(argv[2], argv[3]);
    if (argc != 2 && argc != 3) {
        std::cerr
            << "usage: sweep HOUSE [REPORT], with the house's socket as descriptor 3; or sweep --while PID HOUSE\n";
        return 2;
    }
    const std::string house = argv[1];
    const std::string report = argc == 3 ? argv[2] : "";
    if (!leave())
        return 0;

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
        const Account account = clear(house);
        if (!report.empty() && !account.empty()) {
            std::ofstream written(report);
            for (const std::string &line : account)
                written << line << "\n";
        }
    } catch (const std::exception &) {
        return 1; // with no one to tell: its errors go nowhere
    }
    return 0;
}
