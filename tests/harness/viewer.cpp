#include "viewer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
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

// "exe+0x1189" becomes the name of the function at that address, when it is one
std::string name_functions(const std::string &line, const std::map<unsigned long, std::string> &symbols)
{
    if (line.find("exe+") == std::string::npos)
        return line;
    static const std::regex address("exe\\+0x([0-9a-f]+)");
    std::string out;
    auto last = line.cbegin();
    for (std::sregex_iterator m(line.cbegin(), line.cend(), address), end; m != end; ++m) {
        out.append(last, (*m)[0].first);
        auto found = symbols.find(std::stoul((*m)[1].str(), nullptr, 16));
        out += found != symbols.end() ? found->second : m->str();
        last = (*m)[0].second;
    }
    out.append(last, line.cend());
    return out;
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
        // after whatever the tests were started with (under the sanitizers, the driver)
        const char *preloaded = std::getenv("LD_PRELOAD");
        environment["LD_PRELOAD"] = preloaded ? std::string(preloaded) + ":" RECORDER_LIBRARY : RECORDER_LIBRARY;
        environment["VIEWER_TRACE"] = files_.path("trace");
    }
    program_ = command[launch.wrapper.size()];
    pid_ = spawn(command, environment, files_.path("stdout"), files_.path("stderr"));
}

Viewer::~Viewer()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

Trace Viewer::trace() const
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(files_.path("trace")));
    for (std::string line; std::getline(text, line);)
        lines.push_back(name_functions(line, symbols(program_)));
    return Trace(std::move(lines));
}

Trace Viewer::wait_for(const std::string &what, const std::function<bool(const Trace &)> &done) const
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        Trace t = trace();
        if (done(t))
            return t;
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "waited " << patience.count() / 1000 << " s for " << what
                          << "; the viewer's record so far:\n"
                          << t.text() << "its errors:\n"
                          << errors();
            return t;
        }
        std::this_thread::sleep_for(2ms);
    }
}

Trace Viewer::wait_for_first_frame() const
{
    return wait_for("the first frame", [](const Trace &t) { return t.frames() > 0; });
}

unsigned long Viewer::window() const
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
    auto ending = ::wait_for_end(pid_, bound);
    if (!ending) {
        ADD_FAILURE() << "the viewer still runs after " << bound.count() << " ms";
        return {};
    }
    pid_ = -1;
    return *ending;
}
