#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

pid_t spawn(const std::vector<std::string> &command,
            const std::map<std::string, std::optional<std::string>> &environment, const std::string &out_path,
            const std::string &err_path, int pass_fd, bool own_group)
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (pass_fd >= 0) // a duplicate, unlike the descriptor itself, is not closed on exec
        posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);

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

std::optional<Ending> wait_for_end(pid_t pid, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            Ending e;
            e.exited = WIFEXITED(status);
            e.status = e.exited ? WEXITSTATUS(status) : 0;
            e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            e.core = WIFSIGNALED(status) && WCOREDUMP(status);
            return e;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!(file << text) || !file.flush())
        throw std::runtime_error("cannot write " + path);
}

std::string last_part(const std::string &text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    return "[... " + std::to_string(text.size() - bytes) + " bytes before]" + text.substr(text.size() - bytes);
}

TempDir::TempDir()
{
    std::string pattern = std::filesystem::temp_directory_path() / "viewer-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string command_output(const std::string &command)
{
    std::string out;
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command + ": " + std::strerror(errno));
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("`" + command + "` failed (status " + std::to_string(status) + "):\n" + out);
    return out;
}

std::chrono::nanoseconds cpu_time(pid_t pid)
{
    // the scheduler's own count, in nanoseconds, of each thread's time on a CPU
    long long total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long on_cpu = 0;
        if (schedstat >> on_cpu)
            total += on_cpu;
    }
    return std::chrono::nanoseconds(total);
}

std::chrono::nanoseconds cpu_time_over(pid_t pid, std::chrono::milliseconds span)
{
    const auto before = cpu_time(pid);
    std::this_thread::sleep_for(span);
    return cpu_time(pid) - before;
}

long status_kib(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}
