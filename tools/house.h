#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tools {

// The variable in the environment of every program that a test or tool process starts, and so
// of all that they start in turn: the process's house, which it names.
inline constexpr char house_variable[] = "VIEWER_TEST_HOUSE";

// This process's house, made on its first folder (TempDir) or program (spawn): a folder of its
// own under the temporary directory, viewer-test-XXXXXX, in which every TempDir of the process
// is made, and which a lock holds while the process lives.
//
// With the house a sweeper starts (tools/sweep.cpp), out of the process's session and tree,
// and waits for the process to end. When it ends in order, at exit, it removes its house and
// the sweeper ends too. When it ends in any other way (Ctrl+C, a signal, a crash, CTest's
// timeout), the sweeper ends every program that still carries the house in its environment,
// SIGTERM first, then SIGKILL; removes the X lock files and sockets of the displays recorded
// below whose servers are gone; and removes the folder. First, it does the same for every house
// in the temporary directory that nothing holds: one whose sweeper could not finish.
//
// Making the house also asks the system to send this process SIGTERM when its parent ends, as
// CTest or a script does when it is stopped, so that none of a stopped suite goes on.
const std::string &house();

// Records the X displays whose lock files in /tmp name a program of this process's, as a
// compositor keeps them for its Xwayland, with their sockets, for the sweeper to remove should
// the program be killed before it can.
void record_x_displays();

// the processes that carry `house` in their environment, this one aside, running or not yet reaped
std::vector<pid_t> carrying(const std::string &house);

} // namespace tools
