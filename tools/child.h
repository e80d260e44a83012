#pragma once

#include "files.h"
#include "subprocess.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// A program that this process started, and, when it leads a process group of its own, all that
// it started in turn: the one way the tools end a process. It is held by its process
// descriptor, which names it, and nothing else, until it is reaped, and is readable once it
// ends. Whatever still runs when this goes out of scope is ended as end() ends it.
class Child {
public:
    // Starts a program as spawn() does; with `own_group`, in a group of its own, which is ended
    // with it. `grace` is how long the destructor gives it to end after SIGTERM.
    Child(const std::vector<std::string> &command, const Environment &environment, const std::string &out_path,
          const std::string &err_path, const std::vector<int> &pass_fds = {}, bool own_group = false,
          std::chrono::milliseconds grace = std::chrono::seconds(2));
    // a child that this process started in another way, not yet reaped
    explicit Child(pid_t started, std::chrono::milliseconds grace = std::chrono::seconds(2));
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }
    // readable once the program has ended, reaped or not
    int descriptor() const { return watch_.get(); }
    // how it ended, reaping it, if it has; nullopt while it runs
    std::optional<Ending> ending();
    // the same, waiting up to `bound` for it
    std::optional<Ending> wait_for_end(std::chrono::milliseconds bound);
    // Ends it: SIGTERM to it (to its whole group, if it leads one), up to `grace` for it and its
    // group to go, then SIGKILL to whatever is left. How it ended.
    Ending end(std::chrono::milliseconds grace);
    // Ends it and its group at once with SIGKILL, as a crash would. How it ended.
    Ending kill() { return end(std::chrono::milliseconds(0)); }

private:
    // Sends `signal` to it, and to its group if it leads one, unless all of them are gone.
    void send(int signal);
    // whether any process of its group still runs, its zombies aside
    bool group_left() const;

    pid_t pid_;
    Descriptor watch_;
    bool own_group_;
    std::chrono::milliseconds grace_;
    std::optional<Ending> ending_;
};

} // namespace tools
