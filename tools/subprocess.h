#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// Changes to the environment that a program would inherit: a variable and its value, or nullopt
// to remove it.
using Environment = std::map<std::string, std::optional<std::string>>;

// Starts a program found on PATH (or at a path) with these arguments, and with the test's own
// environment changed by `environment` (a variable mapped to nullopt is removed), and marked
// with the process's house (house.h), whose sweeper ends it should the process be stopped. Its standard
// input is /dev/null; its output and errors go to the files named (both to one file when the
// two names are the same). The descriptors in `pass_fds` are the child's 3, 4 and on. With
// `own_group`, the child leads a process group of its own, which takes in whatever it starts, so
// that they can all be ended together.
pid_t spawn(const std::vector<std::string> &command, const Environment &environment, const std::string &out_path,
            const std::string &err_path, const std::vector<int> &pass_fds = {}, bool own_group = false);

// How a process ended, as waitpid() told it.
struct Ending {
    bool exited = false; // by exit() or a return from main, with `status`
    int status = 0;
    int signal = 0; // killed by this signal, when it did not exit
    bool core = false;
};
// "exited with status 1", "was killed by SIGABRT (Aborted), with a core dump"
std::string describe(const Ending &ending);

// A descriptor of a process, a child or not, that becomes readable when it ends, to be closed by
// the caller; and whether it has: the one way the tools learn that a process has ended, reaped
// or not, whose number may be another's by then.
int watch_process(pid_t pid);
inline bool has_ended(int process)
{
    pollfd watched{.fd = process, .events = POLLIN};
    return poll(&watched, 1, 0) == 1;
}

// What a program writes, its errors included, when run with these words (the first found on
// PATH, or a path), no shell between: throws, saying how it ended and what it wrote, if it fails
// or is still running after `bound`, when it is killed.
std::string command_output(const std::vector<std::string> &command, std::chrono::milliseconds bound);

// What a program wrote, to its standard output and to its standard error, apart.
struct Streams {
    std::string out, err;
};
// The same run, with the caller's environment changed by `environment` (as spawn's), and what
// it writes to each stream apart; throws as command_output does, with what it wrote to its
// standard error.
Streams command_streams(const std::vector<std::string> &command, const Environment &environment,
                        std::chrono::milliseconds bound);

// a program's path, as the shell would find it on PATH, if it is there
std::optional<std::string> find_on_path(const std::string &program);

} // namespace tools
