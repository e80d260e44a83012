#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tools {

// A descriptor that becomes readable when what a wait awaits may have come, and what empties it
// of what has come, so that it wakes the wait again only for what comes after. The drain says
// whether anything had come: a reader may have taken it off the descriptor already, into a
// buffer of its own (as Xlib does), where it would wake nothing.
struct Wakeup {
    int fd = -1;
    std::function<bool()> drain;
};

// How a wait learns that what it awaits may have come: from the descriptors that say so; and,
// unless they say every change of it, by looking again, at first after a millisecond and then
// less and less often, up to every 50 ms.
struct Wakeups {
    std::vector<Wakeup> fds;
    bool every_change_wakes = false;
};

// The one wait of the tools and the tests: looks at `holds` until it does, or until `bound` has
// passed, blocking in between until a wakeup or the next look is due. The wakeups are drained
// before the first look and after each, and what had come by then is looked at at once; what
// comes later wakes the wait. Returns whether it held; whatever `holds` throws goes through.
bool wait_until(const std::function<bool()> &holds, std::chrono::milliseconds bound, const Wakeups &wakeups);

// A folder's watch, whose wakeup comes when a file in it is made or written. The watches of a
// process share one inotify descriptor, as the system allows a user few (128 by default), so a
// wakeup may come of another watched folder too: a wait looks again, and waits on.
class FolderWatch {
public:
    explicit FolderWatch(const std::string &folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;
    Wakeup wakeup() const;

private:
    int watch_;
};

} // namespace tools
