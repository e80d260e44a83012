#include "house.h"

#include "child.h"
#include "files.h"
#include "patience.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char **environ;

namespace tools {

namespace {

std::runtime_error failure(const std::string &what)
{
    return std::runtime_error("cannot " + what + ": " + std::strerror(errno));
}

class House {
public:
    House() : owner_(getpid())
    {
        std::string pattern = std::filesystem::temp_directory_path() / "viewer-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw failure("make a directory like " + pattern);
        folder_ = pattern;
        // locked before it takes its name, which a sweeper looking for abandoned houses opens
        const std::string lock = folder_ + "/lock";
        lock_ = open((lock + ".new").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock_ < 0 || flock(lock_, LOCK_EX) != 0 || rename((lock + ".new").c_str(), lock.c_str()) != 0)
            throw failure("lock " + folder_);

        // The sweeper reads its end of the pair until this process ends, which closes the other;
        // "done" on it first says that the process has cleaned up after itself. A socket, not a
        // pipe: a sweeper that is gone makes the word fail, not a SIGPIPE end the process.
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            throw failure("make a socket pair for the sweeper of " + folder_);
        Descriptor reading(fds[0]);
        to_sweeper_ = fds[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // never the output of this process, whose reader (CTest) waits until every writer is gone
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_adddup2(&actions, reading.get(), 3);
        // Without the mark of the house this process lives in, if it lives in one, so that the
        // sweeper of that house, should it sweep, leaves this one's to clear what it knows of;
        // it tells that house what it ended.
        std::vector<char *> environment;
        const std::string mark = std::string(house_variable) + "=";
        std::string report;
        for (char **variable = environ; *variable; ++variable)
            if (std::string_view(*variable).starts_with(mark))
                report = sweep_report(*variable + mark.size(), folder_);
            else
                environment.push_back(*variable);
        environment.push_back(nullptr);
        std::string sweeper = VIEWER_SWEEPER;
        std::vector<char *> argv = {sweeper.data(), folder_.data()};
        if (!report.empty())
            argv.push_back(report.data());
        argv.push_back(nullptr);
        pid_t pid;
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed)
            throw std::runtime_error("cannot start " + sweeper + ": " + std::strerror(failed));
        // It leaves at once, leaving the sweeper itself in a session of its own.
        Child starter(pid);
        const std::optional<Ending> ending = starter.wait_for_end(patience);
        if (!ending || !ending->exited || ending->status != 0)
            throw std::runtime_error(sweeper + " did not start for " + folder_ + ": its starter " +
                                     (ending ? describe(*ending) : "still ran after " + patience_text()));

        // Ended with whatever started it: CTest, or the script that runs it, stopped.
        const pid_t parent = getppid();
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
            throw failure("ask to be ended with the parent process");
        if (getppid() != parent)
            raise(SIGTERM);
    }

    ~House()
    {
        // a child forked from this process, which has no house of its own, leaves it alone
        if (getpid() != owner_)
            return;
        remove_folder(folder_);
        (void)!send(to_sweeper_, "done", 4, MSG_NOSIGNAL);
        ::close(to_sweeper_);
        ::close(lock_);
    }

    House(const House &) = delete;
    House &operator=(const House &) = delete;

    const std::string &folder() const { return folder_; }

private:
    pid_t owner_;
    std::string folder_;
    int lock_ = -1;
    int to_sweeper_ = -1; // the process's end of the pair the sweeper reads
};

House &the_house()
{
    static House house;
    return house;
}

} // namespace

const std::string &house()
{
    return the_house().folder();
}

void record_x_displays()
{
    static std::mutex writing;
    const std::lock_guard<std::mutex> one_at_a_time(writing);
    const std::string displays = house() + "/displays";
    std::string recorded = read_file(displays);
    const std::vector<pid_t> ours = carrying(house());
    std::error_code unreadable;
    for (const auto &entry : std::filesystem::directory_iterator("/tmp", unreadable)) {
        const std::string name = entry.path().filename();
        // ".X3-lock", which holds its server's process number
        const std::string end = "-lock";
        if (name.rfind(".X", 0) != 0 || name.size() <= 2 + end.size() || !ends_with(name, end))
            continue;
        // ":3", made in place: GCC 12 warns falsely of an overlap in `":" + name.substr(...)`
        std::string display = name.substr(1, name.size() - 1 - end.size());
        display.front() = ':';
        std::istringstream text(read_file(entry.path()));
        pid_t server = 0;
        if (!(text >> server) || std::find(ours.begin(), ours.end(), server) == ours.end())
            continue;
        const std::string line = display.append(" ").append(std::to_string(server)).append("\n");
        if (recorded.find(line) == std::string::npos)
            recorded += line;
    }
    write_file(displays, recorded);
}

void record_wine_prefix(const std::string &prefix)
{
    static std::mutex writing;
    const std::lock_guard<std::mutex> one_at_a_time(writing);
    const std::string prefixes = house() + "/wine-prefixes";
    std::string recorded = read_file(prefixes);
    const std::string line = prefix + "\n";
    if (recorded.find(line) == std::string::npos)
        write_file(prefixes, recorded + line);
}

} // namespace tools
