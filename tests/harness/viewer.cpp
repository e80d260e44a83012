/*
 * Starts a program with the recorder preloaded and reads the file it writes back as a Trace. The
 * record directory and the open recorder exist before the process does, since the command that
 * starts it names both. From then on trace() is what reads the file, taking up new bytes at each
 * look and naming the program's functions from its symbol table. The waits poll through it, and
 * failure reports quote its last events.
 */
#include "viewer.h"

#include "desktop.h"
#include "trace_format.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

using namespace tools;

namespace harness {

const std::string &viewer_path()
{
    static const std::string path = VIEWER_EXECUTABLE;
    return path;
}

namespace {

// A program's own functions by address, as its symbol table gives them.
std::map<unsigned long, std::string> read_symbols(const std::string &program)
{
    std::map<unsigned long, std::string> table;
    std::istringstream listing(command_output({"nm", "--defined-only", "--demangle", program}, patience));
    for (std::string line; std::getline(listing, line);) {
        // "0000000000001189 T reshape(int, int)": the name without its parameters
        unsigned long address;
        char type;
        int name_at = 0;
        // The return value does not count %n, so 2 means address and type, and name_at stays 0 if
        // the scan never got that far. In the line above the name starts at 19 and the parenthesis
        // is at 26, which gives 7 characters; a name without one runs to the end of the line.
        // Where two symbols share an address, emplace keeps the first listed.
        if (std::sscanf(line.c_str(), "%lx %c %n", &address, &type, &name_at) == 2 && name_at > 0 &&
            (type == 't' || type == 'T'))
            table.emplace(address, line.substr(name_at, line.find('(', name_at) - name_at));
    }
    return table;
}

const std::map<unsigned long, std::string> &symbols(const std::string &program)
{
    // Kept for the whole run, so nm runs once for each program; map references survive later
    // insertions.
    static std::map<std::string, std::map<unsigned long, std::string>> tables;
    auto found = tables.find(program);
    if (found == tables.end())
        found = tables.emplace(program, read_symbols(program)).first;
    return found->second;
}

// "exe+0x1189" becomes the name of the function at that address in `program`, when it is one
std::string name_functions(const std::string &line, const std::string &program)
{
    // A line without an address returns here, before the symbol table is needed.
    if (line.find(trace_format::function_prefix) == std::string::npos)
        return line;
    const auto &table = symbols(program);
    static const std::regex address(trace_format::function_pattern);
    std::string out;
    auto last = line.cbegin();
    for (std::sregex_iterator m(line.cbegin(), line.cend(), address), end; m != end; ++m) {
        out.append(last, (*m)[0].first);
        auto found = table.find(std::stoul((*m)[1].str(), nullptr, 16));
        // An address that starts no known function stays as written.
        out += found != table.end() ? found->second : m->str();
        last = (*m)[0].second;
    }
    out.append(last, line.cend());
    return out;
}

// LD_PRELOAD for the viewer: the recorder before whatever the tests were started with (under
// the sanitizers, Mesa's libraries, which from Mesa 24 define GL's functions too), so that its
// own stand first
std::string preload()
{
    const char *preloaded = std::getenv("LD_PRELOAD");
    const std::string own = "/proc/self/fd/3";
    // An empty LD_PRELOAD counts as unset, so no colon is left trailing.
    return preloaded && *preloaded ? own + ":" + preloaded : own;
}

// the command that starts the program under the recorder, open as `recorder`, which writes to
// `trace`
Command recording(const Launch &launch, const std::string &trace, int recorder)
{
    Command command{.program = launch.program,
                    .arguments = launch.arguments,
                    .environment = launch.environment,
                    .wrapper = launch.wrapper,
                    // the recorder, which the preload names as descriptor 3
                    .pass_fds = {recorder}};
    // NoDisplay matches neither branch and leaves the command's display as it was made.
    if (std::holds_alternative<Launch::SharedServer>(launch.display))
        command.display = shared_server().display();
    else if (const auto *named = std::get_if<std::string>(&launch.display))
        command.display = *named;
    // Set after the launch's environment is copied in, so these two replace any values it gave.
    command.environment["LD_PRELOAD"] = preload();
    command.environment["VIEWER_TRACE"] = trace;
    return command;
}

} // namespace

// Members are made in the order declared: the directory must exist before it is watched.
detail::RecordFile::RecordFile() : written(directory.path("")), recorder(open(RECORDER_LIBRARY, O_RDONLY | O_CLOEXEC))
{
    if (recorder.get() < 0)
        throw std::runtime_error(std::string("cannot open the recorder, " RECORDER_LIBRARY ": ") +
                                 std::strerror(errno));
}

// The RecordFile base is complete before Process starts the program, and outlives it on
// destruction, so the directory and descriptor can be used here.
Viewer::Viewer(const Launch &launch)
    : Process(recording(launch, directory.path("trace"), recorder.get()),
              launch.program == viewer_path() ? "the viewer" : launch.program),
      program_(launch.program)
{
}

// Debug information is kept for libraries unloaded before the leak check at exit, so that stacks
// through them still have names.
std::vector<std::string> memcheck(const std::string &log)
{
    // without its gdb server, whose pipes in the temporary directory a killed valgrind leaves
    return {"valgrind",
            "--vgdb=no",
            "--error-exitcode=99",
            "--leak-check=full",
            "--errors-for-leak-kinds=definite",
            "--keep-debuginfo=yes",
            "--num-callers=40",
            std::string("--suppressions=") + VALGRIND_SUPPRESSIONS,
            "--log-file=" + log};
}

// Const to callers, but each call moves the mutable state on, and the reference returned sees
// later additions.
const Trace &Viewer::trace() const
{
    const std::string text = read_file(directory.path("trace"), read_);
    read_ += text.size();
    unfinished_ += text;
    std::size_t from = 0;
    // Only text ended by a newline becomes an event. After "ret glutInit 1\nenter dis" the second
    // part waits in unfinished_, and a later "play\n" makes it "enter display".
    for (std::size_t end; (end = unfinished_.find('\n', from)) != std::string::npos; from = end + 1)
        trace_.add(name_functions(unfinished_.substr(from, end - from), program_));
    unfinished_.erase(0, from);
    return trace_;
}

std::string Viewer::recorded() const
{
    const Trace &t = trace();
    const std::size_t shown = 40;
    if (t.size() == 0)
        return "It recorded no event.\n";
    // With 100 events the text starts at event 60.
    if (t.size() > shown)
        return "Its last " + std::to_string(shown) + " of " + std::to_string(t.size()) + " recorded events:\n" +
               t.text(t.size() - shown);
    return "Its recorded events:\n" + t.text();
}

std::string Viewer::dependencies_report() const
{
    return window_manager_report(display());
}

std::string Viewer::why_waits_fail() const
{
    // ld.so's "ERROR: ld.so: object '...' from LD_PRELOAD cannot be preloaded (...): ignored."
    const std::string said = errors();
    const std::size_t at = said.find("from LD_PRELOAD cannot be preloaded");
    if (at == std::string::npos)
        return "";
    // If no newline comes before the message, rfind gives npos, and adding 1 wraps it to 0, the
    // start of the text.
    const std::size_t begin = said.rfind('\n', at) + 1, end = said.find('\n', at);
    return "the loader did not preload the recorder (" RECORDER_LIBRARY " as /proc/self/fd/3, in LD_PRELOAD=" +
           preload() + "), so nothing it does is recorded; it said: " + said.substr(begin, end - begin);
}

std::vector<Wakeup> Viewer::wakeups() const
{
    return {written.wakeup()};
}

Trace Viewer::wait_for(const std::string &what, const std::function<bool(const Trace &)> &done)
{
    // The condition sees the whole trace, so events already recorded can meet it at once.
    if (!wait_until(what, [&] { return done(trace()); }, patience, {.every_change_wakes = true}))
        throw std::runtime_error(report("waited " + patience_text() + " for " + what + "; " + name() + " still runs"));
    // Read again, so it may hold events later than those that met the condition.
    return trace();
}

Trace Viewer::wait_for_first_frame()
{
    return wait_for("the first frame", [](const Trace &t) { return t.frames() > 0; });
}

unsigned long Viewer::window()
{
    unsigned long id = 0;
    wait_for("its window", [&](const Trace &t) {
        // The first window line decides; an id of 0 keeps the wait going.
        for (const auto &line : t.lines())
            if (const auto window = trace_format::window_of(line))
                return (id = *window) != 0;
        return false;
    });
    return id;
}

} // namespace harness
