#include "process.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace tools {

using namespace std::chrono_literals;

namespace {

// The function a frame of gdb's backtrace is in, "#3  0x00007f in poll (fds=...) at f.c:29"
// giving "poll", so that stacks can be compared whatever their addresses and arguments.
std::string function_of(const std::string &frame)
{
    // past "#3  ", or "#12 "
    std::size_t from = frame.find_first_not_of(' ', frame.find(' '));
    if (from == std::string::npos)
        return frame;
    if (frame.compare(from, 2, "0x") == 0)
        if (const std::size_t in = frame.find(" in ", from); in != std::string::npos)
            from = in + 4;
    return frame.substr(from, frame.find(' ', from) - from);
}

// gdb's stacks with each stack given once, under the first of the threads that have it and a
// count of the others: a pool of llvmpipe's workers is a dozen threads with one stack.
std::string fold_threads(const std::string &stacks)
{
    struct Thread {
        std::string header, frames, calls;
        int others = 0;
    };
    std::vector<Thread> threads;
    std::istringstream lines(stacks);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Thread ", 0) == 0)
            threads.push_back({.header = line});
        else if (!threads.empty()) {
            threads.back().frames += line + "\n";
            threads.back().calls += function_of(line) + " ";
        }
    }
    std::vector<Thread> kept;
    for (auto &thread : threads) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const Thread &k) { return k.calls == thread.calls; });
        if (same == kept.end())
            kept.push_back(std::move(thread));
        else
            ++same->others;
    }
    std::string text;
    for (const auto &thread : kept)
        text += (thread.others == 0 ? thread.header
                                    : thread.header.substr(0, thread.header.rfind(':')) + ", and " +
                                          std::to_string(thread.others) + " more with the same calls:") +
                "\n" + thread.frames;
    return text;
}

// Every thread's stack of a running process, the first thread's first, as gdb reads them in
// batch mode, or why they could not be read, in gdb's own words.
std::string stacks(pid_t pid)
{
    if (!find_on_path("gdb"))
        return "(there is no gdb here to read them: scripts/setup tests installs it)\n";
    std::string said;
    try {
        said = command_output(
            {"gdb", "--batch", "--nx", "-p", std::to_string(pid), "-ex", "thread apply all -ascending bt"}, patience);
    } catch (const std::exception &e) {
        return std::string("(gdb could not read them: ") + e.what() + ")\n";
    }
    // the threads and their frames, without what gdb says of itself and the symbols it loads
    std::string frames;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Thread ", 0) == 0 || line.rfind('#', 0) == 0)
            frames += line + "\n";
    // gdb ends with status 0 when it cannot attach, and says why
    if (frames.empty())
        return "(gdb could not read them; it said:\n" + last_part(said, 2000) +
               (!said.empty() && said.back() == '\n' ? "" : "\n") + ")\n";
    return first_part(fold_threads(frames), 12000);
}

} // namespace

Process::Process(const Command &command) : Process(command, command.program)
{
}

Process::Process(const Command &command, std::string name) : output_(files_.path("")), name_(std::move(name))
{
    std::vector<std::string> words = command.wrapper;
    words.push_back(command.program);
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    Environment environment;
    if (command.display)
        environment["DISPLAY"] = display_ = *command.display;
    else
        environment["DISPLAY"] = std::nullopt;
    for (const auto &[variable, value] : command.environment)
        environment[variable] = value;
    child_.emplace(words, environment, files_.path("stdout"), files_.path("stderr"), command.pass_fds,
                   command.own_group);
}

std::string Process::report(const std::string &problem) const
{
    std::string text = problem + "\n";
    const std::string said = errors();
    text += said.empty() ? "It wrote nothing to its standard error.\n"
                         : "Its standard error:\n" + last_part(said, 4000) + (said.back() == '\n' ? "" : "\n");
    text += recorded();
    // where a process that still runs is stuck
    if (!has_ended(child_->descriptor()))
        text += "Its threads' stacks, as gdb reads them:\n" + stacks(child_->pid());
    return text + dependencies_report();
}

bool Process::wait_until(const std::string &what, const std::function<bool()> &holds, std::chrono::milliseconds bound,
                         const Wakeups &also)
{
    Wakeups wakeups = also;
    wakeups.fds.push_back({.fd = child_->descriptor()});
    wakeups.fds.push_back(output_.wakeup());
    for (Wakeup &w : this->wakeups())
        wakeups.fds.push_back(std::move(w));
    return tools::wait_until(
        [&] {
            if (holds())
                return true;
            if (const auto ended = ending()) {
                // It may have done what was awaited just before it ended.
                if (holds())
                    return true;
                throw std::runtime_error(report(name_ + " " + describe(*ended) + " while " + what + " was awaited"));
            }
            if (const std::string why = why_waits_fail(); !why.empty())
                throw std::runtime_error(report(
                    std::string(name_).append(" still runs, but ").append(what).append(" cannot come: ").append(why)));
            return false;
        },
        bound, wakeups);
}

Ending Process::wait_for_end(std::chrono::milliseconds bound)
{
    const auto ended = child_->wait_for_end(bound);
    if (!ended)
        throw std::runtime_error(
            report(name_ + " still runs " + std::to_string(bound.count()) + " ms after the wait for its end began"));
    return *ended;
}

} // namespace tools
