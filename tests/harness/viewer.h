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
    std::vector<std::string> arguments;          // after the program's name
    std::optional<std::string> display;          // DISPLAY; the shared server's when unset
    bool no_display = false;                     // start it with DISPLAY unset
    bool record = true;                          // preload the call recorder
    std::map<std::string, std::string> environment; // further variables
    std::vector<std::string> wrapper;            // a command that runs the viewer, as valgrind
    std::string program;                         // another program to run instead of the viewer
};

// One run of the real viewer executable, ended when this goes out of scope.
class Viewer {
public:
    explicit Viewer(Launch launch = {});
    ~Viewer();
    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    pid_t pid() const { return pid_; }
    Trace trace() const;
    // Waits, up to `patience`, until `done` holds for the trace; fails the test otherwise.
    Trace wait_for(const std::string &what, const std::function<bool(const Trace &)> &done) const;
    // Waits for the viewer's first frame to be drawn, and returns the record up to then at least.
    Trace wait_for_first_frame() const;
    // the X window that the viewer created
    unsigned long window() const;
    // Waits for the process to end; fails the test if it is still running after `bound`.
    Ending wait_for_end(std::chrono::milliseconds bound = patience);
    std::string output() const { return read_file(files_.path("stdout")); }
    std::string errors() const { return read_file(files_.path("stderr")); }

private:
    TempDir files_;
    std::string program_;
    pid_t pid_ = -1;
};

// the real executable under test
const std::string &viewer_path();
