/*
 * Finds what a house has left on the machine: processes whose environment names it, its Wine
 * servers' folders, and the locks and sockets of its X displays. Processes are read from /proc
 * afresh at each call and nothing is kept between calls, so a result is a snapshot that may be out
 * of date once returned. Only remove_folder() changes anything; the rest report.
 */
#include "house.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tools {

std::vector<pid_t> processes()
{
    std::vector<pid_t> found;
    std::error_code gone;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", gone)) {
        const std::string name = entry.path().filename();
        // The digits are checked first, so std::stoi() never meets a name such as "self"; the
        // calling process is left out.
        if (name.find_first_not_of("0123456789") == std::string::npos && std::stoi(name) != getpid())
            found.push_back(std::stoi(name));
    }
    return found;
}

namespace {

// A process's state ('R', 'S', 'Z' for a zombie...) and group, as /proc says; state 0 once it is
// gone.
struct Standing {
    char state = 0;
    pid_t group = 0;
};
Standing standing(pid_t pid)
{
    // "PID (COMMAND) STATE PPID PGRP ...", where COMMAND may hold spaces and parentheses
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // Only numbers follow the state, so the last ')' closes the command: "7 (a) b) S 1 5" leaves "
    // S 1 5", state S and group 5. A process that is gone gives an empty line and no ')'.
    const std::size_t after = stat.rfind(')');
    if (after == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(after + 1));
    Standing found;
    pid_t parent = 0;
    if (!(fields >> found.state >> parent >> found.group))
        return {};
    return found;
}

} // namespace

bool running(pid_t pid)
{
    const char state = standing(pid).state;
    return state != 0 && state != 'Z';
}

// Child::end() waits on this through group_left(), so a zombie must not count, or it would hold up
// the wait.
std::vector<pid_t> running_in_group(pid_t group)
{
    std::vector<pid_t> found;
    for (const pid_t pid : processes())
        if (const Standing s = standing(pid); s.group == group && s.state != 0 && s.state != 'Z')
            found.push_back(pid);
    return found;
}

std::vector<pid_t> carrying(const std::string &house)
{
    // The whole variable is compared, so house "/tmp/a" does not match a process of "/tmp/ab".
    const std::string mark = std::string(house_variable) + "=" + house;
    std::vector<pid_t> found;
    for (const pid_t pid : processes()) {
        // a process of another user's cannot be read, and a zombie's environment reads as empty
        std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == mark) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

bool remove_folder(const std::string &folder)
{
    std::error_code failed;
    for (int attempt = 0; attempt < 20; ++attempt) {
        std::filesystem::remove_all(folder, failed);
        // Success is the folder's absence, whatever remove_all() met: exists() sets the error
        // anew. A folder that was never there succeeds at once.
        if (!std::filesystem::exists(folder, failed) && !failed)
            return true;
    }
    return false;
}

std::vector<std::string> recorded_wine_folders(const std::string &house)
{
    std::vector<std::string> folders;
    std::ifstream prefixes(house + "/wine-prefixes");
    for (std::string prefix; std::getline(prefixes, prefix);) {
        // Debian's Wine names the folder, wine-XXXXXX in /tmp, in the prefix's file "wineserver"
        std::ifstream named(prefix + "/wineserver");
        std::string folder;
        // An empty name would otherwise yield "/tmp/" itself.
        if (!std::getline(named, folder) || folder.empty())
            continue;
        folders.push_back(folder.front() == '/' ? folder : "/tmp/" + folder);
    }
    return folders;
}

std::vector<XDisplay> recorded_x_displays(const std::string &house)
{
    std::vector<XDisplay> displays;
    std::ifstream lines(house + "/displays");
    for (XDisplay display; lines >> display.name >> display.server;)
        displays.push_back(display);
    return displays;
}

XFiles x_files(const std::string &display)
{
    // ":7" gives "7", hence /tmp/.X7-lock and /tmp/.X11-unix/X7; without a colon, find() + 1 wraps
    // to 0 and the whole name is taken.
    const std::string number = display.substr(display.find(':') + 1);
    XFiles files{.lock = "/tmp/.X", .socket = "/tmp/.X11-unix/X"};
    files.lock.append(number).append("-lock");
    files.socket.append(number);
    return files;
}

std::vector<std::string> x_files_left(const XDisplay &display)
{
    const XFiles files = x_files(display.name);
    std::ifstream lock(files.lock);
    pid_t holder = 0;
    // Noted before the number is read, since a failed read turns the stream false: a lock without
    // a number still counts as one, with holder 0.
    const bool locked = static_cast<bool>(lock);
    if (locked && !(lock >> holder))
        holder = 0;
    // a lock that names another server is that server's, whose socket it is too
    if (locked && holder != display.server)
        return {};
    std::vector<std::string> left;
    if (locked)
        left.push_back(files.lock);
    std::error_code unreadable;
    if (std::filesystem::exists(files.socket, unreadable))
        left.push_back(files.socket);
    return left;
}

std::string sweep_report(const std::string &outer, const std::string &house)
{
    // House "/tmp/h1" gives "swept-h1" in the outer folder; a trailing slash would leave the name
    // empty.
    return outer + "/swept-" + std::filesystem::path(house).filename().string();
}

} // namespace tools
