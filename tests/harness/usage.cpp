/*
 * Works out a process's CPU time and memory figures from /proc, reading it anew at each call;
 * cpu_time_over is the difference of two cpu_time readings around a sleep.
 */
#include "usage.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace harness {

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

// Turns "VmRSS:    5120 kB" into 5120: stol skips the blanks and stops at the unit. The colon
// keeps a field from matching a longer name; -1 means no line matched.
long status_kib(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

} // namespace harness
