#include "child.h"

#include "house.h"
#include "wait.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tools {

using namespace std::chrono_literals;

namespace {

// how a child ended, from the status waitpid() gave
Ending ended(int status)
{
    return {.exited = WIFEXITED(status),
            .status = WIFEXITED(status) ? WEXITSTATUS(status) : 0,
            .signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0,
            .core = WIFSIGNALED(status) && WCOREDUMP(status)};
}

} // namespace

Child::Child(const std::vector<std::string> &command, const Environment &environment, const std::string &out_path,
             const std::string &err_path, const std::vector<int> &pass_fds, bool own_group,
             std::chrono::milliseconds grace)
    : pid_(spawn(command, environment, out_path, err_path, pass_fds, own_group)), watch_(watch_process(pid_)),
      own_group_(own_group), grace_(grace)
{
}

Child::Child(pid_t started, std::chrono::milliseconds grace)
    : pid_(started), watch_(watch_process(pid_)), own_group_(false), grace_(grace)
{
}

Child::~Child()
{
    try {
        if (!ending_ || group_left())
            end(grace_);
    } catch (const std::exception &) {
        // reaped by another: nothing of it is left to end
    }
}

std::optional<Ending> Child::ending()
{
    if (ending_)
        return ending_;
    int status;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return std::nullopt;
    return ending_ = ended(status);
}

std::optional<Ending> Child::wait_for_end(std::chrono::milliseconds bound)
{
    // nothing but its end makes its descriptor readable
    wait_until([&] { return ending().has_value(); }, bound,
               {.fds = {{.fd = watch_.get()}}, .every_change_wakes = true});
    return ending_;
}

bool Child::group_left() const
{
    // its zombies are no one's to wait for: they are their parents' to reap
    return own_group_ && !running_in_group(pid_).empty();
}

void Child::send(int signal)
{
    // Until it is reaped, its number is its own; and a group's number is not given to another
    // process while any process of the group runs, so it is signalled only while one does.
    if (!ending_)
        (void)syscall(SYS_pidfd_send_signal, watch_.get(), signal, nullptr, 0U);
    if (group_left())
        ::kill(-pid_, signal);
}

Ending Child::end(std::chrono::milliseconds grace)
{
    const auto gone = [&] { return ending().has_value() && !group_left(); };
    if (grace > 0ms && !gone()) {
        send(SIGTERM);
        // its end wakes the wait; what is left of its group is looked at again with a backoff
        wait_until(gone, grace, {.fds = {{.fd = watch_.get()}}});
    }
    if (!gone()) {
        send(SIGKILL);
        // SIGKILL cannot be refused: the wait ends once the kernel has let go of it
        int status = 0;
        while (!ending_ && waitpid(pid_, &status, 0) != pid_)
            if (errno != EINTR)
                throw std::runtime_error("cannot reap process " + std::to_string(pid_) + ": " + std::strerror(errno));
        if (!ending_)
            ending_ = ended(status);
    }
    return *ending_;
}

} // namespace tools
