/*
 * Looks at a condition, then sleeps in poll() until a descriptor signals, the next look is due or
 * the time is up. Draining and looking alternate, so that what arrives between the two is not
 * slept through. FolderWatch supplies such a descriptor from inotify, and its wakeup empties the
 * one queue that the process's watches share.
 */
#include "wait.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tools {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()> &holds, std::chrono::milliseconds bound, const Wakeups &wakeups)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::vector<pollfd> watched;
    watched.reserve(wakeups.fds.size());
    for (const Wakeup &w : wakeups.fds)
        watched.push_back({.fd = w.fd, .events = POLLIN, .revents = 0});
    // what nothing signals is looked at again after this, twice as long each time nothing has
    auto backoff = 1ms;
    // whether anything had come, emptying each wakeup
    const auto drain = [&] {
        bool came = false;
        for (const Wakeup &w : wakeups.fds)
            if (w.drain && w.drain())
                came = true;
        return came;
    };
    drain();
    for (;;) {
        if (holds())
            return true;
        // Rounded up, so that 0.3 ms left becomes a sleep of 1 ms and not 0, which would end the
        // wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        // `holds` may itself have pulled input into a buffer, after which poll() would find
        // nothing to wake for.
        if (drain())
            continue;
        const auto timeout = wakeups.every_change_wakes ? left : std::min(left, backoff);
        const int ready = poll(watched.data(), watched.size(), static_cast<int>(timeout.count()));
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("cannot wait: poll failed: ") + std::strerror(errno));
        // Quiet sleeps last 1, 2, 4, 8, 16, 32 and then 50 ms; a ready descriptor starts them
        // again at 1.
        backoff = ready > 0 ? 1ms : std::min(backoff * 2, std::chrono::milliseconds(50));
        drain();
    }
}

namespace {

// the process's one inotify descriptor, made on first use and kept to the end
int inotify()
{
    static const int fd = [] {
        const int made = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (made < 0)
            throw std::runtime_error(std::string("cannot watch folders: ") + std::strerror(errno));
        return made;
    }();
    return fd;
}

} // namespace

FolderWatch::FolderWatch(const std::string &folder)
    : watch_(inotify_add_watch(inotify(), folder.c_str(), IN_CREATE | IN_MODIFY))
{
    if (watch_ < 0)
        throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
}

FolderWatch::~FolderWatch()
{
    inotify_rm_watch(inotify(), watch_);
}

Wakeup FolderWatch::wakeup() const
{
    return {.fd = inotify(), .drain = [fd = inotify()] {
                // What the events say is thrown away. The descriptor is nonblocking, so read()
                // fails once the queue is empty, and that ends the loop.
                alignas(inotify_event) char events[4096];
                bool came = false;
                while (read(fd, events, sizeof events) > 0)
                    came = true;
                return came;
            }};
}

} // namespace tools
