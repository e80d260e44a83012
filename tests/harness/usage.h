#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace harness {

// What a running process uses, as /proc tells it.

// CPU time that a running process and all its threads have used so far
std::chrono::nanoseconds cpu_time(pid_t pid);
// CPU time that it uses in the next `span` of wall time, left alone
std::chrono::nanoseconds cpu_time_over(pid_t pid, std::chrono::milliseconds span);
// a figure in KiB from a running process's status: "VmRSS", its resident memory now, or
// "VmHWM", the most it has had resident
long status_kib(pid_t pid, const std::string &field);

} // namespace harness
