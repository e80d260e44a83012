#pragma once

#include "child.h"
#include "files.h"
#include "patience.h"
#include "subprocess.h"
#include "wait.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// The words a program is started with, after its name.
using Arguments = std::vector<std::string>;
// A command that runs a program, as valgrind does: its words, before the program's.
using Wrapper = std::vector<std::string>;

// How a supervised program is started.
struct Command {
    std::string program; // found on PATH, or a path
    Arguments arguments;
    std::optional<std::string> display; // DISPLAY; none when unset
    Environment environment;
    Wrapper wrapper;
    bool own_group = false;    // in a process group of its own, ended with it: for a program that starts others
    std::vector<int> pass_fds; // descriptors of the caller's, handed to the program as its 3, 4 and on
};

// One run of a program that a test or a tool starts and watches, ended when this goes out of
// scope as Child ends it: SIGTERM, up to 2 s, then SIGKILL.
//
// Every wait watches the process too: should it end before what is awaited comes, the wait
// throws at once, saying how it ended, what it wrote to its standard error and what it last
// did. A wait that runs out of patience throws as well, and says where the process is stuck:
// every thread's stack. In a test, GoogleTest reports either as the test's failure.
class Process {
public:
    explicit Process(const Command &command);
    virtual ~Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    pid_t pid() const { return child_->pid(); }
    // Waits, up to `bound`, until `holds` does; false if it never did. `what` names what is
    // awaited, for the failure when the process ends first. The wait is woken by the process's
    // end, by what it writes and by what its class watches besides (wakeups()), and by `also`;
    // unless those say every change of what is awaited, it looks again with a backoff.
    bool wait_until(const std::string &what, const std::function<bool()> &holds,
                    std::chrono::milliseconds bound = patience, const Wakeups &also = {});
    // Waits for the process to end; throws if it is still running after `bound`.
    Ending wait_for_end(std::chrono::milliseconds bound = patience);
    // how it ended, if it has; nullopt while it runs
    std::optional<Ending> ending() { return child_->ending(); }
    // Ends it, and its group if it has one: SIGTERM, up to `grace`, then SIGKILL. How it ended.
    Ending end(std::chrono::milliseconds grace) { return child_->end(grace); }
    std::string output() const { return read_file(files_.path("stdout")); }
    std::string errors() const { return read_file(files_.path("stderr")); }
    // what went wrong, for a failure: `problem`, then the process's errors and what it recorded,
    // and where a process that still runs is stuck
    std::string report(const std::string &problem) const;
    // "the viewer", or the program's name, for a failure
    const std::string &name() const { return name_; }
    // the DISPLAY it was started with, ":N", or "" for none
    const std::string &display() const { return display_; }

protected:
    // Starts it, as `command` says, with `name` for failures: for a program of another class's.
    Process(const Command &command, std::string name);
    // what the process recorded of what it did, for a failure; "" for none
    virtual std::string recorded() const { return ""; }
    // what a failure should show of the programs that the process depends on, after its own
    // account; "" for none
    virtual std::string dependencies_report() const { return ""; }
    // why nothing awaited can come though the process runs, when it has said so: every wait
    // fails with it at once; "" while nothing is known to be wrong
    virtual std::string why_waits_fail() const { return ""; }
    // what else says that the process has done something, for every wait to be woken by
    virtual std::vector<Wakeup> wakeups() const { return {}; }

private:
    TempDir files_;
    FolderWatch output_; // of files_, where its output and errors go
    std::string name_;
    std::string display_;
    std::optional<Child> child_;
};

} // namespace tools
