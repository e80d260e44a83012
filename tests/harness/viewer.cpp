#include "viewer.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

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
    std::istringstream listing(command_output("nm --defined-only --demangle '" + program + "'"));
    for (std::string line; std::getline(listing, line);) {
        // "0000000000001189 T reshape(int, int)": the name without its parameters
        unsigned long address;
        char type;
        int name_at = 0;
        if (std::sscanf(line.c_str(), "%lx %c %n", &address, &type, &name_at) == 2 && name_at > 0 &&
            (type == 't' || type == 'T'))
            table.emplace(address, line.substr(name_at, line.find('(', name_at) - name_at));
    }
    return table;
}

const std::map<unsigned long, std::string> &symbols(const std::string &program)
{
    static std::map<std::string, std::map<unsigned long, std::string>> tables;
    auto found = tables.find(program);
    if (found == tables.end())
        found = tables.emplace(program, read_symbols(program)).first;
    return found->second;
}

// "exe+0x1189" becomes the name of the function at that address in `program`, when it is one
std::string name_functions(const std::string &line, const std::string &program)
{
    if (line.find("exe+") == std::string::npos)
        return line;
    const auto &table = symbols(program);
    static const std::regex address("exe\\+0x([0-9a-f]+)");
    std::string out;
    auto last = line.cbegin();
    for (std::sregex_iterator m(line.cbegin(), line.cend(), address), end; m != end; ++m) {
        out.append(last, (*m)[0].first);
        auto found = table.find(std::stoul((*m)[1].str(), nullptr, 16));
        out += found != table.end() ? found->second : m->str();
        last = (*m)[0].second;
    }
    out.append(last, line.cend());
    return out;
}

// whether the child still runs: it has not ended, nor ended unreaped, which this leaves it
bool running(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Every thread's stack of a running process, as gdb reads them in batch mode, or why they
// could not be read.
std::string stacks(pid_t pid)
{
    try {
        return last_part(command_output("timeout 60 gdb --batch --nx -p " + std::to_string(pid) +
                                        " -ex 'thread apply all bt' 2>&1 | grep -E '^(Thread|#)'"),
                         12000);
    } catch (const std::exception &e) {
        return std::string("(gdb could not read them: ") + e.what() + "; scripts/setup tests installs gdb)\n";
    }
}

} // namespace

std::size_t Trace::count(const std::string &line, std::size_t from) const
{
    std::size_t n = 0;
    for (std::size_t i = from; i < lines_.size(); ++i)
        n += lines_[i] == line;
    return n;
}

std::optional<std::size_t> Trace::find(const std::string &line, std::size_t from) const
{
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i] == line)
            return i;
    return std::nullopt;
}

std::string Trace::text(std::size_t from, std::size_t to) const
{
    std::string out;
    for (std::size_t i = from; i < std::min(to, lines_.size()); ++i)
        out += "  " + lines_[i] + "\n";
    return out;
}

Viewer::Viewer(Launch launch)
{
    std::vector<std::string> command = launch.wrapper;
    command.push_back(launch.program.empty() ? viewer_path() : launch.program);
    command.insert(command.end(), launch.arguments.begin(), launch.arguments.end());
    std::map<std::string, std::optional<std::string>> environment;
    if (launch.no_display)
        environment["DISPLAY"] = std::nullopt;
    else
        environment["DISPLAY"] = launch.display ? *launch.display : shared_server().display();
    for (const auto &[name, value] : launch.environment)
        environment[name] = value;
    if (launch.record) {
        // before whatever the tests were started with (under the sanitizers, Mesa's libraries,
        // which from Mesa 24 define GL's functions too), so that its own stand first
        const char *preloaded = std::getenv("LD_PRELOAD");
        environment["LD_PRELOAD"] = preloaded ? RECORDER_LIBRARY ":" + std::string(preloaded) : RECORDER_LIBRARY;
        environment["VIEWER_TRACE"] = files_.path("trace");
    }
    program_ = command[launch.wrapper.size()];
    name_ = launch.program.empty() ? "the viewer" : launch.program;
    own_group_ = launch.own_group;
    pid_ = spawn(command, environment, files_.path("stdout"), files_.path("stderr"), -1, own_group_);
}

std::vector<std::string> memcheck(const std::string &log)
{
    return {"valgrind",
            "--error-exitcode=99",
            "--leak-check=full",
            "--errors-for-leak-kinds=definite",
            "--keep-debuginfo=yes",
            "--num-callers=40",
            std::string("--suppressions=") + VALGRIND_SUPPRESSIONS,
            "--log-file=" + log};
}

Viewer::~Viewer()
{
    // A group outlives its leader while any process in it runs, and its number is not given to
    // another process until then, so it is safe to kill after the leader has been reaped.
    if (own_group_)
        kill(-pid_, SIGKILL);
    else if (!ending_)
        kill(pid_, SIGKILL);
    if (!ending_)
        waitpid(pid_, nullptr, 0);
}

Trace Viewer::trace() const
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(files_.path("trace")));
    for (std::string line; std::getline(text, line);)
        lines.push_back(name_functions(line, program_));
    return Trace(std::move(lines));
}

std::string Viewer::report(const std::string &problem) const
{
    std::string text = problem + "\n";
    const std::string said = errors();
    text += said.empty() ? "It wrote nothing to its standard error.\n"
                         : "Its standard error:\n" + last_part(said, 4000) + (said.back() == '\n' ? "" : "\n");
    const Trace t = trace();
    const std::size_t shown = 40;
    if (t.size() == 0)
        text += "It recorded no event.\n";
    else if (t.size() > shown)
        text += "Its last " + std::to_string(shown) + " of " + std::to_string(t.size()) + " recorded events:\n" +
                t.text(t.size() - shown);
    else
        text += "Its recorded events:\n" + t.text();
    // where a process that still runs is stuck
    if (!ending_ && running(pid_))
        text += "Its threads' stacks, as gdb reads them:\n" + stacks(pid_);
    return text;
}

bool Viewer::wait_until(const std::string &what, const std::function<bool()> &holds, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (holds())
            return true;
        if (!ending_)
            ending_ = ::wait_for_end(pid_, 0ms);
        if (ending_) {
            // It may have done what was awaited just before it ended.
            if (holds())
                return true;
            throw std::runtime_error(report(name_ + " " + describe(*ending_) + " while the test waited for " + what));
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
}

Trace Viewer::wait_for(const std::string &what, const std::function<bool(const Trace &)> &done)
{
    std::optional<Trace> t;
    if (!wait_until(what, [&] { return done(*(t = trace())); }))
        throw std::runtime_error(report("waited " + std::to_string(patience.count() / 1000) + " s for " + what + "; " +
                                        name_ + " still runs"));
    return *t;
}

Trace Viewer::wait_for_first_frame()
{
    return wait_for("the first frame", [](const Trace &t) { return t.frames() > 0; });
}

unsigned long Viewer::window()
{
    static const std::regex created("window 0x([0-9a-f]+)");
    unsigned long id = 0;
    wait_for("its window", [&](const Trace &t) {
        std::smatch m;
        for (const auto &line : t.lines())
            if (std::regex_match(line, m, created))
                return (id = std::stoul(m[1].str(), nullptr, 16)) != 0;
        return false;
    });
    return id;
}

Ending Viewer::wait_for_end(std::chrono::milliseconds bound)
{
    if (!ending_)
        ending_ = ::wait_for_end(pid_, bound);
    if (!ending_)
        throw std::runtime_error(report("the viewer still runs " + std::to_string(bound.count()) +
                                        " ms after the test began to wait for its end"));
    return *ending_;
}
