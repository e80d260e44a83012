// The window's events are the viewer's one input from outside: any client on the display can
// send its window synthetic events, and freeglut acts on most of them as on the server's own.
// Storms of random ones never crash or hang the viewer, nor spoil its next real frame; a size
// sent this way reaches reshape() just as a real one does.

#include <gtest/gtest.h>

#include "expected_calls.h"
#include "judge.h"
#include "shown_viewer.h"
#include "checks.h"
#include "event_storm.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

using namespace harness;

namespace {

// The storm's seed: VIEWER_FUZZ_SEED when set, to replay a failure or to try others.
std::uint32_t storm_seed()
{
    const char *seed = std::getenv("VIEWER_FUZZ_SEED");
    return seed ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 0)) : 20261222;
}

// Lines of standard error that are not freeglut's answer to a visibility state that X does
// not define. freeglut writes that one; the program writes nothing.
std::string not_freeglut_visibility_warnings(const std::string &errors, const std::string &program)
{
    const std::regex warning("freeglut \\(" +
                             std::regex_replace(program, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                             "\\): Unknown X visibility state: [0-9]+");
    std::istringstream lines(errors);
    std::string others;
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, warning))
            others += line + "\n";
    return others;
}

// Waits until the viewer has taken every event sent so far: two synthetic sizes sent after them
// are reshaped to, in order, after event `from` of the record. Returns where the first of those
// reshapes begins, and with it the record of what the earlier events brought, every callback
// of which is finished.
std::size_t wait_until_taken(ShownViewer &viewer, std::size_t from)
{
    send_configure(viewer.client, viewer.window, 3, 3);
    send_configure(viewer.client, viewer.window, 4, 4);
    std::size_t end = 0;
    viewer.process.wait_for("the storm to be taken", [&](const Trace &t) {
        const std::string three_by_three = trace_format::enter_reshape(3, 3);
        for (auto three = t.find(three_by_three, from); three; three = t.find(three_by_three, *three + 1))
            if (t.find(trace_format::enter_reshape(4, 4), *three)) {
                end = *three;
                return true;
            }
        return false;
    });
    return end;
}

TEST(Events, AStormOfRandomSyntheticEventsNeitherCrashesNorHangsTheViewerNorSpoilsItsNextFrame)
{
    const std::uint32_t seed = storm_seed();
    const int count = 10'000;
    SCOPED_TRACE("the storm's seed is " + std::to_string(seed) + ": VIEWER_FUZZ_SEED=" + std::to_string(seed) +
                 " sends the same events again");
    ShownViewer viewer;
    const std::size_t from = viewer.process.trace().size();
    const auto sent = send_random_events(viewer.client, viewer.window, seed, count);
    const std::size_t end = wait_until_taken(viewer, from);

    // What reached the program: sizes it was reshaped to, and frames it drew.
    const Trace storm = viewer.process.trace();
    // A frame that began before the storm may have been finishing when it began.
    std::size_t first = from;
    while (first < end && trace_format::first_word(storm.lines()[first]) != trace_format::enter_word)
        ++first;
    // Every callback the storm brought did exactly what it does for the server's own events.
    const Callbacks callbacks = check_callbacks(storm, first, end);
    ASSERT_EQ(callbacks.fault, "");
    std::set<std::pair<int, int>> sizes;
    for (std::size_t i = first; i < end; ++i)
        if (const auto size = trace_format::reshape_size(storm.lines()[i]))
            sizes.insert(*size);
    std::string kinds;
    for (const auto &[kind, n] : sent)
        kinds += kind + "=" + std::to_string(n) + " ";
    ::testing::Test::RecordProperty("events_sent", kinds);
    ::testing::Test::RecordProperty("reshapes", std::to_string(callbacks.reshapes));
    ::testing::Test::RecordProperty("frames", std::to_string(callbacks.frames));
    std::string reached;
    for (const auto &[width, height] : sizes)
        reached += std::to_string(width) + "x" + std::to_string(height) + " ";
    ::testing::Test::RecordProperty("reshape_sizes", reached);
    EXPECT_EQ(sent.size(), 33U) << "every kind of event but GenericEvent: " << kinds;

    // A real unmap and map, as minimising and restoring do, and a real resize: the picture is
    // the one the projection predicts.
    const std::size_t before = viewer.frames();
    XUnmapWindow(viewer.client.display(), viewer.window);
    XMapWindow(viewer.client.display(), viewer.window);
    viewer.client.sync("unmapping and mapping the window");
    viewer.wait_for_frame_after(before);
    EXPECT_TRUE(shows_the_teapot(viewer.resize(800, 600)));

    // idle again, and it still ends as it should
    expect_idle(viewer.process, "after the storm");
    close(viewer.client, viewer.window);
    expect_ended_cleanly(viewer.process, false);
    const std::string errors = viewer.process.errors();
    ::testing::Test::RecordProperty("stderr_lines", std::to_string(std::count(errors.begin(), errors.end(), '\n')));
    ::testing::Test::RecordProperty("stderr_first_line", errors.substr(0, errors.find('\n')));
    EXPECT_EQ(not_freeglut_visibility_warnings(errors, viewer_path()), "")
        << "standard error held more than freeglut's warnings of unknown visibility states";
}

struct SizeCase {
    int width, height;
};

void PrintTo(const SizeCase &c, std::ostream *out)
{
    *out << c.width << "x" << c.height;
}

class SentSize : public ::testing::TestWithParam<SizeCase> {};

// A size that no window can have, sent by another client, reaches the running program: the
// height rule turns a height of 0 into 1 for the viewport and the aspect, and a width of 0 hands
// GLU the aspect 0 (with which GLU leaves the projection at the identity). The viewer then draws
// on, and takes its real size again at the next real resize.
TEST_P(SentSize, ReachesReshapeAsARealOneWouldAndTheViewerDrawsOn)
{
    // variables, not a structured binding: the wait below captures them, which Clang 14 cannot do
    // with a binding
    const int width = GetParam().width, height = GetParam().height;
    ShownViewer viewer;
    const std::size_t from = viewer.process.trace().size();
    send_configure(viewer.client, viewer.window, width, height);
    const std::string entered = trace_format::enter_reshape(width, height);
    const Trace t = viewer.process.wait_for("a reshape to the size sent", [&](const Trace &trace) {
        return trace.drawn_after_reshape(width, height, from);
    });
    // the reshape, and the frame it asks for
    std::vector<std::string> expected = expected_reshape(width, height);
    for (const auto &line : expected_display())
        expected.push_back(line);
    const auto event = [&](std::size_t n) { return t.lines().begin() + static_cast<std::ptrdiff_t>(n); };
    const std::size_t at = *t.find(entered, from);
    EXPECT_EQ(std::vector<std::string>(event(at), event(std::min(t.size(), at + expected.size()))), expected)
        << t.text(at);

    EXPECT_TRUE(shows_the_teapot(viewer.resize(700, 500)));
    EXPECT_EQ(viewer.process.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(SentSizes, SentSize,
                         ::testing::Values(SizeCase{640, 0}, SizeCase{0, 480}, SizeCase{0, 0}, SizeCase{65535, 65535}),
                         ::testing::PrintToStringParamName());

} // namespace
