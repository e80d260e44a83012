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

// Records a Wine prefix that a program of this process's runs in, whose server keeps a folder in
// /tmp, for the sweeper to remove once that server has ended, should the process be stopped.
void record_wine_prefix(const std::string &prefix);
// the folders in /tmp of the servers of the Wine prefixes a house recorded
std::vector<std::string> recorded_wine_folders(const std::string &house);

// A display that a house recorded, with the server that held it.
struct XDisplay {
    std::string name; // ":3"
    pid_t server = 0;
};
std::vector<XDisplay> recorded_x_displays(const std::string &house);

// The files an X server keeps in /tmp for a display: its lock, which holds the server's process
// number, and its socket.
struct XFiles {
    std::string lock, socket;
};
XFiles x_files(const std::string &display);

// What is left of the files of a recorded display's server: none where a lock names another
// server, which has taken the display since.
std::vector<std::string> x_files_left(const XDisplay &display);

// Where the sweeper of `house`, made by a process that lives in the house `outer`, writes what
// it ended and removed, should it have to: a file in `outer`, which goes with it.
std::string sweep_report(const std::string &outer, const std::string &house);

// every process's number, as /proc lists them, this one's aside
std::vector<pid_t> processes();
// whether a process runs: neither gone nor a zombie, which waits to be reaped
bool running(pid_t pid);
// the processes of a process group that run: its zombies, which wait to be reaped, aside
std::vector<pid_t> running_in_group(pid_t group);
// the processes that carry `house` in their environment, this one aside, running or not yet reaped
std::vector<pid_t> carrying(const std::string &house);

// Removes a folder and all it holds, though programs that are ending remove files of theirs in
// it meanwhile, as a compositor does its sockets: a removal that such a file's going made fail
// is made again. Whether the folder is gone.
bool remove_folder(const std::string &folder);

} // namespace tools
