#pragma once

#include "process.h"
#include "viewer.h"

#include <string>

namespace harness {

// Checks that several tests make, each as the test's failures.

// Waits for the viewer to end, then checks that it ended as it should on a close: with status
// 0, its shut-down hook run once, and nothing written to its standard output, nor, with
// `no_errors`, to its standard error.
void expect_ended_cleanly(Viewer &viewer, bool no_errors = true);

// Checks that the process is idle: under 50 ms of CPU time over the next 2 s of wall time, left
// alone. CPU time, unlike wall time, does not grow when the machine is busy with other work.
// `when` says when, for the failure: "after the storm".
void expect_idle(const tools::Process &process, const std::string &when);

} // namespace harness
