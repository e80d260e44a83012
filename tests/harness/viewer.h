#pragma once

#include "process.h"
#include "xserver.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// Long enough for a loaded two-core machine; a test that waits this long has failed anyway.
inline constexpr std::chrono::milliseconds patience = 60s;

// What the recorder saw the program do, one event a line, with the program's own functions
// named ("call glutDisplayFunc display").
class Trace {
public:
    explicit Trace(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    const std::vector<std::string> &lines() const { return lines_; }
    std::size_t size() const { return lines_.size(); }
    // how many frames the program has finished drawing
    std::size_t frames() const { return count("leave display"); }
    // how many events equal `line`, counting from event `from`
    std::size_t count(const std::string &line, std::size_t from = 0) const;
    // where the first event equal to `line` at or after `from` is, if any
    std::optional<std::size_t> find(const std::string &line, std::size_t from = 0) const;
    // the events from `from` up to, not including, `to`, as one text to show in a failure
    std::string text(std::size_t from = 0, std::size_t to = SIZE_MAX) const;

private:
    std::vector<std::string> lines_;
};

// How the real viewer is started.
struct Launch {
    std::vector<std::string> arguments;                            // after the program's name
    std::optional<std::string> display;                            // DISPLAY; the shared server's when unset
    bool no_display = false;                                       // start it with DISPLAY unset
    bool record = true;                                            // preload the call recorder
    std::map<std::string, std::optional<std::string>> environment; // further variables; nullopt unsets one
    std::vector<std::string> wrapper;                              // a command that runs the viewer, as valgrind
    std::string program;                                           // another program to run instead of the viewer
    bool own_group = false; // in a process group of its own, killed with it: for a program that starts others
};

// One run of the real viewer executable, ended when this goes out of scope.
//
// Every wait watches the process too: should it end before what is awaited comes, the wait
// throws at once, saying how it ended, what it wrote to its standard error and what it last
// did. A wait that runs out of patience throws as well. GoogleTest reports either as the
// test's failure.
class Viewer {
public:
    explicit Viewer(Launch launch = {});
    ~Viewer();
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    pid_t pid() const { return pid_; }
    Trace trace() const;
    // Waits, up to `bound`, until `holds` does; false if it never did. `what` names what is
    // awaited, for the failure when the process ends first.
    bool wait_until(const std::string &what, const std::function<bool()> &holds,
                    std::chrono::milliseconds bound = patience);
    // Waits, up to `patience`, until `done` holds for the trace.
    Trace wait_for(const std::string &what, const std::function<bool(const Trace &)> &done);
    // Waits for the viewer's first frame to be drawn, and returns the record up to then at least.
    Trace wait_for_first_frame();
    // the X window that the viewer created
    unsigned long window();
    // Waits for the process to end; throws if it is still running after `bound`.
    Ending wait_for_end(std::chrono::milliseconds bound = patience);
    std::string output() const { return read_file(files_.path("stdout")); }
    std::string errors() const { return read_file(files_.path("stderr")); }
    // what went wrong, for a failure: `problem`, then the process's errors and last events
    std::string report(const std::string &problem) const;

private:
    TempDir files_;
    std::string program_;
    std::string name_; // "the viewer", or the program the launch named instead, for a failure
    pid_t pid_ = -1;
    bool own_group_ = false;
    std::optional<Ending> ending_; // once the process has been reaped
};

// the real executable under test
const std::string &viewer_path();

// valgrind's memcheck, as Launch's wrapper, with the suppressions of the libraries' leaks,
// writing its report to `log`; it ends the process with status 99 for any error or definite leak
std::vector<std::string> memcheck(const std::string &log);
