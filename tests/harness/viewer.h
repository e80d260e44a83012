#pragma once

#include "process.h"
#include "trace.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace harness {

// the real executable under test
const std::string &viewer_path();

// How the real viewer is started under the recorder, or another program recorded the same way
// (the benchmarks' floor, a stand-in that dies).
struct Launch {
    struct SharedServer {}; // the tests' one Xvfb, shared_server()
    struct NoDisplay {};    // none: DISPLAY unset

    // as a Command's, but for the display
    std::string program = viewer_path();
    tools::Arguments arguments;
    // the display it is started on: the shared server's, the one named (":N"), or none
    std::variant<SharedServer, std::string, NoDisplay> display;
    tools::Environment environment;
    tools::Wrapper wrapper;
};

namespace detail {
// Made before the process starts: where the recorder writes, and the recorder itself, open, for
// the viewer to preload as its descriptor 3 whatever the path of the build holds (LD_PRELOAD
// splits on spaces and colons, and has no quoting).
struct RecordFile {
    RecordFile();
    tools::TempDir directory;
    tools::FolderWatch written; // of directory, woken as the recorder writes
    tools::Descriptor recorder;
};
} // namespace detail

// One run of the real viewer executable under the call recorder, which is preloaded into it and
// records every GLUT, GL and GLU call it makes and every callback GLUT makes into it: a Process
// whose failures also show what it last did.
class Viewer : private detail::RecordFile, public tools::Process {
public:
    explicit Viewer(const Launch &launch = {});

    // what the recorder has seen so far, read on from where the last look stopped
    const Trace &trace() const;
    // Waits, up to `patience`, until `done` holds for the trace, looking each time the recorder
    // writes.
    Trace wait_for(const std::string &what, const std::function<bool(const Trace &)> &done);
    // Waits for the viewer's first frame to be drawn, and returns the record up to then at least.
    Trace wait_for_first_frame();
    // the X window that the viewer created
    unsigned long window();

protected:
    std::string recorded() const override;
    // the window manager's account, where one shows the window
    std::string dependencies_report() const override;
    // the loader's word that it could not preload the recorder
    std::string why_waits_fail() const override;
    std::vector<tools::Wakeup> wakeups() const override;

private:
    std::string program_;
    // the trace as read so far: its whole lines, and the bytes of a line not yet whole
    mutable Trace trace_{{}};
    mutable std::size_t read_ = 0;
    mutable std::string unfinished_;
};

// valgrind's memcheck, as Launch's wrapper, with the suppressions of the libraries' leaks,
// writing its report to `log`; it ends the process with status 99 for any error or definite leak
std::vector<std::string> memcheck(const std::string &log);

} // namespace harness
