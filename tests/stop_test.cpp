// A stopped suite cleans up: a program that starts what the cases start, through the harness,
// and stays (tests/programs/stays.cpp), is stopped in each way that a suite or a case is; then
// nothing it started may go on running, and neither its house nor its compositors' X lock files
// and sockets may stay in the temporary directory.

#include <gtest/gtest.h>

#include "house.h"
#include "process.h"
#include "subprocess.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace tools;

namespace {

// How it is stopped: each signal goes to the process group of what was started, as a shell
// sends it to a job, or kill(1) to a negative number.
enum class Way {
    interrupted,       // Ctrl+C to it, SIGINT, as a terminal sends it
    terminated,        // SIGTERM to it
    killed,            // SIGKILL to it
    ctest_terminated,  // SIGTERM to the CTest that runs it
    ctest_killed,      // SIGKILL to that CTest
    script_terminated, // SIGTERM to a script that runs that CTest as scripts/test does
    script_killed,     // SIGKILL to that script
    ctest_timed_out,   // CTest's timeout, which kills the tree of its processes
};

struct Stop {
    const char *name;
    Way way;
};

void PrintTo(const Stop &stop, std::ostream *out)
{
    *out << stop.name;
}

// a process's program name, as /proc gives it ("Xwayland", "kwin_wayland"), or "" once it is gone
std::string program_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

std::string command_line_of(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line, word;
    while (std::getline(file, word, '\0'))
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// The house's sweeper (tools/sweep.cpp), which clears it once the process that made it has ended
// without doing so, and then ends itself; -1 if there is none. It carries no house's mark, and
// is known by its command line.
pid_t sweeper_of(const std::string &house)
{
    const std::string words = "/sweep " + house + " " + sweep_report(tools::house(), house);
    std::error_code gone;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", gone)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            ends_with(command_line_of(std::stoi(name)), words))
            return std::stoi(name);
    }
    return -1;
}

// what still runs of the house, a line each
std::string still_running(const std::string &house)
{
    std::string text;
    for (const pid_t pid : carrying(house))
        text += "  " + std::to_string(pid) + " " + program_of(pid) + ": " + command_line_of(pid) + "\n";
    return text;
}

// What the house recorded for its sweeper to remove.
struct Recorded {
    std::vector<XDisplay> displays;
    std::vector<std::string> wine_folders;
};

// what is left of the house's folder, of the files of the X servers it recorded, and of its
// Wine servers' folders
std::string left_in_files(const std::string &house, const Recorded &recorded)
{
    std::string text;
    std::error_code gone;
    if (std::filesystem::exists(house, gone)) {
        text.append("  ").append(house).append(", holding:");
        // it may be going as it is read
        for (auto entry = std::filesystem::directory_iterator(house, gone);
             !gone && entry != std::filesystem::directory_iterator(); entry.increment(gone))
            text.append(" ").append(entry->path().filename().string());
        text += "\n";
    }
    for (const std::string &folder : recorded.wine_folders)
        if (std::filesystem::exists(folder, gone))
            text.append("  ").append(folder).append(", Wine's\n");
    for (const XDisplay &display : recorded.displays)
        for (const std::string &path : x_files_left(display))
            text.append("  ")
                .append(path)
                .append(" of ")
                .append(display.name)
                .append("'s server, ")
                .append(std::to_string(display.server))
                .append("\n");
    return text;
}

// what the house's sweeper said it did, for a failure
std::string sweepers_report(const std::string &house)
{
    const std::string report = read_file(sweep_report(tools::house(), house));
    if (report.empty())
        return "Its sweeper reported nothing done.\n";
    std::string text = "Its sweeper reported:\n";
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        text.append("  ").append(line).append("\n");
    return text;
}

// The programs that each part that stays has running, by the start of the names /proc gives
// them: Wine's server is wineserver32 or wineserver64.
const std::map<std::string, std::vector<std::string>> programs_of = {
    {"openbox", {"Xvfb", "openbox"}},
    {"mutter", {"dbus-run-session", "dbus-daemon", "mutter", "Xwayland"}},
    {"kwin", {"dbus-run-session", "dbus-daemon", "kwin_wayland", "Xwayland"}},
    {"Chromium", {"chromium"}},
    {"Firefox", {"firefox-esr"}},
    {"WebKit", {"WebKitWebDriver", "MiniBrowser"}},
    {"wine", {"wineserver"}},
};

// The program that a way of stopping stops: what stays, alone or run by a CTest of its own (a
// project of one test, whose timeout, `timeout`, comes only where it is the way), or by a script
// that runs that CTest as scripts/test does.
Command starter(Way way, const std::vector<std::string> &stays, const std::string &project,
                std::chrono::milliseconds timeout)
{
    std::filesystem::create_directory(project);
    std::string words;
    for (const std::string &word : stays)
        words += " [[" + word + "]]";
    write_file(project + "/CTestTestfile.cmake",
               "add_test(stays" + words + ")\nset_tests_properties(stays PROPERTIES TIMEOUT " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + ")\n");
    switch (way) {
    case Way::ctest_terminated:
    case Way::ctest_killed:
    case Way::ctest_timed_out:
        return Command{.program = "ctest", .arguments = {"--test-dir", project}, .own_group = true};
    case Way::script_terminated:
    case Way::script_killed:
        return Command{
            .program = "sh",
            .arguments = {"-c", "setpriv --pdeathsig TERM ctest --test-dir \"$0\"; echo ctest ended", project},
            .own_group = true};
    default:
        return Command{.program = stays[0],
                       .arguments = std::vector<std::string>(stays.begin() + 1, stays.end()),
                       .own_group = true};
    }
}

// What stays wrote once everything had started: its house, then each part it started, then
// "ready"; and which of the parts' programs run without the house's mark.
struct Started {
    std::string house, parts;
    std::vector<std::string> unmarked;
};
Started started(const std::string &said)
{
    Started found;
    std::istringstream lines(said);
    std::getline(lines, found.house);
    std::set<std::string> running;
    for (const pid_t pid : carrying(found.house))
        running.insert(program_of(pid));
    for (std::string part; std::getline(lines, part) && part != "ready";) {
        found.parts += " " + part;
        if (const auto programs = programs_of.find(part); programs != programs_of.end())
            for (const std::string &program : programs->second) {
                // /proc gives a name's first 15 characters
                const std::string start = program.substr(0, 15);
                if (std::none_of(running.begin(), running.end(),
                                 [&](const std::string &name) { return name.rfind(start, 0) == 0; }))
                    found.unmarked.push_back(std::string(program).append(" of ").append(part));
            }
    }
    return found;
}

// Stops it as `way` says: a signal to its group, or nothing, for CTest's timeout to come.
void stop(Way way, const Process &starter)
{
    switch (way) {
    case Way::interrupted:
        kill(-starter.pid(), SIGINT);
        break;
    case Way::terminated:
    case Way::ctest_terminated:
    case Way::script_terminated:
        kill(-starter.pid(), SIGTERM);
        break;
    case Way::killed:
    case Way::ctest_killed:
    case Way::script_killed:
        kill(-starter.pid(), SIGKILL);
        break;
    case Way::ctest_timed_out:
        break;
    }
}

class Stopped : public testing::TestWithParam<Stop> {};

TEST_P(Stopped, LeavesNothingOfWhatTheHarnessStartedRunningNorInTheTemporaryDirectory)
{
    const Way way = GetParam().way;
    const TempDir work;
    const std::string ready = work.path("ready");
    std::vector<std::string> stays{STAYS, ready};
    const std::string windows_program = WINDOWS_BUILD "/viewer.exe";
    if (std::filesystem::exists(windows_program))
        stays.insert(stays.end(), {WINE_PREFIX, windows_program});
    const auto timeout = patience;
    const auto began = std::chrono::steady_clock::now();
    Process running(starter(way, stays, work.path("project"), timeout));

    // everything started, with the house's mark
    FolderWatch made(work.path(""));
    const auto said = [&] { return read_file(ready); };
    ASSERT_TRUE(running.wait_until("what stays to start", [&] { return ends_with(said(), "ready\n"); }, 3 * patience,
                                   {.fds = {made.wakeup()}}))
        << running.report("what stays did not start within " + std::to_string(3 * patience.count() / 1000) +
                          " s; it wrote to its file:\n" + said());
    const Started parts = started(said());
    const std::string &house = parts.house;
    EXPECT_EQ(parts.unmarked, std::vector<std::string>{})
        << "these do not run with the house's mark, which the sweeper knows them by; what does:\n"
        << still_running(house);
    RecordProperty("parts", parts.parts);
    const pid_t sweeper = sweeper_of(house);
    ASSERT_GT(sweeper, 0) << "no sweeper runs for " << house;
    const Descriptor sweeper_end(watch_process(sweeper));
    const Recorded recorded{.displays = recorded_x_displays(house), .wine_folders = recorded_wine_folders(house)};

    // stopped
    if (way == Way::ctest_timed_out) {
        ASSERT_LT(std::chrono::steady_clock::now() - began, timeout)
            << "CTest's timeout, " << timeout.count() / 1000 << " s, came before everything had started";
    }
    stop(way, running);
    const Ending ending = running.wait_for_end(way == Way::ctest_timed_out ? timeout + patience : patience);
    if (way == Way::ctest_timed_out) {
        EXPECT_NE(running.output().find("Timeout"), std::string::npos)
            << "CTest " << describe(ending) << ", and did not say the test timed out; it said:\n"
            << running.output();
    }
    if (way == Way::script_terminated || way == Way::script_killed) {
        EXPECT_EQ(running.output().find("ctest ended"), std::string::npos) << "the script went on after its CTest";
    }

    // and cleaned up after, by the time the sweeper has ended
    const auto clean = [&] { return carrying(house).empty() && left_in_files(house, recorded).empty(); };
    // not this process's child: its descriptor says it has ended
    const auto sweeper_ended = [&] { return has_ended(sweeper_end.get()); };
    bool swept = false;
    wait_until([&] { return clean() || (swept = sweeper_ended()); }, patience, {.fds = {{.fd = sweeper_end.get()}}});
    EXPECT_TRUE(clean()) << "Stopped, what stays started (" << parts.parts.substr(parts.parts.empty() ? 0 : 1)
                         << ") left, "
                         << (swept ? "once its sweeper had ended"
                                   : "with its sweeper still at work " + patience_text() + " on")
                         << ":\n"
                         << still_running(house) << left_in_files(house, recorded) << sweepers_report(house);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, Stopped,
    testing::Values(Stop{"ByCtrlC", Way::interrupted}, Stop{"BySIGTERM", Way::terminated},
                    Stop{"BySIGKILL", Way::killed}, Stop{"ByItsCTestsSIGTERM", Way::ctest_terminated},
                    Stop{"ByItsCTestsSIGKILL", Way::ctest_killed}, Stop{"ByItsScriptsSIGTERM", Way::script_terminated},
                    Stop{"ByItsScriptsSIGKILL", Way::script_killed}, Stop{"ByCTestsTimeout", Way::ctest_timed_out}),
    [](const testing::TestParamInfo<Stop> &stop) { return std::string(stop.param.name); });

} // namespace
