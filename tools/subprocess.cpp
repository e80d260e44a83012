#include "subprocess.h"

#include "child.h"
#include "files.h"
#include "house.h"
#include "wait.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace tools {

pid_t spawn(const std::vector<std::string> &command, const Environment &environment, const std::string &out_path,
            const std::string &err_path, const std::vector<int> &pass_fds, bool own_group)
{
    std::map<std::string, std::string> variables;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        auto equals = entry.find('=');
        if (equals != std::string::npos)
            variables[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto &[name, value] : environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    // the mark by which the house's sweeper knows what this process started
    variables[house_variable] = house();
    std::vector<std::string> entries;
    entries.reserve(variables.size());
    for (const auto &[name, value] : variables)
        entries.push_back(std::string(name).append("=").append(value));

    std::vector<char *> argv, envp;
    for (const auto &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : entries)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // Each passed descriptor goes to its place through a copy above all the places, so that none
    // is overwritten before it is handed on; a duplicate, unlike the copy, is not closed on exec.
    std::deque<Descriptor> copies;
    for (const int fd : pass_fds) {
        copies.emplace_back(fcntl(fd, F_DUPFD_CLOEXEC, 3 + static_cast<int>(pass_fds.size())));
        if (copies.back().get() < 0)
            throw std::runtime_error("cannot hand descriptor " + std::to_string(fd) + " to " + command[0] + ": " +
                                     std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err_path == out_path)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (std::size_t i = 0; i < copies.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, copies[i].get(), 3 + static_cast<int>(i));

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }

    pid_t pid;
    int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(failed));
    return pid;
}

std::string describe(const Ending &ending)
{
    if (ending.exited)
        return "exited with status " + std::to_string(ending.status);
    const char *name = sigabbrev_np(ending.signal);
    return "was killed by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(ending.signal)) + " (" +
           strsignal(ending.signal) + ")" + (ending.core ? ", with a core dump" : "");
}

int watch_process(pid_t pid)
{
    // A process's descriptor becomes readable when the process ends: a wait is woken by the end
    // itself. The system call is made directly: the <sys/pidfd.h> of glibc 2.36 and 2.41 as
    // released declares pidfd_open without C linkage, so C++ would link to a name no library has.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0U));
    if (fd < 0)
        throw std::runtime_error("cannot watch process " + std::to_string(pid) + ": " + std::strerror(errno));
    return fd;
}

namespace {

// Runs a program to its end, its output in the files named; throws, saying how it ended and
// what the file of its errors holds, unless it ends with status 0 within `bound`.
void run_to_end(const std::vector<std::string> &command, const Environment &environment, const std::string &out_path,
                const std::string &err_path, std::chrono::milliseconds bound)
{
    Child program(command, environment, out_path, err_path);
    const std::optional<Ending> ending = program.wait_for_end(bound);
    if (!ending)
        program.kill();
    if (!ending || !ending->exited || ending->status != 0) {
        const std::string said = read_file(err_path);
        std::string words;
        for (const auto &word : command)
            words += (words.empty() ? "" : " ") + word;
        throw std::runtime_error(
            "`" + words + "` " +
            (ending ? describe(*ending) : "still ran after " + std::to_string(bound.count()) + " ms, and was killed") +
            (said.empty() ? ", and wrote nothing" : ", and wrote:\n" + last_part(said, 4000)));
    }
}

} // namespace

std::string command_output(const std::vector<std::string> &command, std::chrono::milliseconds bound)
{
    const TempDir files;
    const std::string output = files.path("output");
    run_to_end(command, {}, output, output, bound);
    return read_file(output);
}

Streams command_streams(const std::vector<std::string> &command, const Environment &environment,
                        std::chrono::milliseconds bound)
{
    const TempDir files;
    run_to_end(command, environment, files.path("out"), files.path("err"), bound);
    return {read_file(files.path("out")), read_file(files.path("err"))};
}

std::optional<std::string> find_on_path(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::istringstream directories(path ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::string candidate = directory;
        candidate.append("/").append(program);
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

} // namespace tools
