// gtest goes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "shown_viewer.h"

#include "judge.h"
#include "settle.h"

#include <stdexcept>

using namespace tools;

namespace harness {

ShownViewer::ShownViewer(const Launch &launch, int x, int y)
    : process(launch), client(process.display()), window(process.window())
{
    client.watch(window);
    const Wakeups x_events{.fds = {client.wakeup()}};
    process.wait_for_first_frame();
    // A window manager shows the window once it has decorated it, which may come after the
    // first frame.
    const auto shown = [&] { return viewable(client, window); };
    if (!process.wait_until("its window to be shown", shown, patience, x_events))
        throw std::runtime_error(process.report("its window was not shown within " + patience_text()));
    move(client, window, x, y);
    // A window manager moves the window's decoration there, in its own time: the decoration as
    // the window manager counts it, by its frame extents, without the invisible borders that some (mutter)
    // put around it to be grabbed by.
    Geometry at{};
    if (!process.wait_until(
            "its window to be moved",
            [&] {
                at = on_screen(client, window);
                if (const auto extents = decoration_extents(client, window)) {
                    at.x -= static_cast<int>(extents->left);
                    at.y -= static_cast<int>(extents->top);
                }
                return at.x == x && at.y == y && wholly_shown(client, window);
            },
            patience, x_events))
        throw std::runtime_error(process.report(
            "its window was not moved to " + std::to_string(x) + ", " + std::to_string(y) + " and shown whole within " +
            patience_text() + "; its decoration is at " + std::to_string(at.x) + ", " + std::to_string(at.y)));
    // Each redraw is asked for, as a move draws nothing new where a window manager had placed
    // the window wholly on the screen already. freeglut may draw once more at start, when the
    // map's expose comes after the first frame: the image is read back once a redraw no longer
    // changes it. Each look is of a whole frame, which may be dark.
    if (!settled_picture(
            process, "its picture to settle", [&] { return std::optional(redraw()); }, patience, Settled::whole_frames))
        throw std::runtime_error(
            process.report("the window's picture still changed from one redraw to the next after " + patience_text()));
}

void ShownViewer::wait_for_frame_after(std::size_t frames_before)
{
    process.wait_for("a new frame", [&](const Trace &t) { return t.frames() > frames_before; });
}

Image ShownViewer::redraw()
{
    std::size_t before = frames();
    expose(client, window);
    wait_for_frame_after(before);
    return image();
}

Image ShownViewer::resize(int width, int height)
{
    const std::size_t from = process.trace().size();
    harness::resize(client, window, width, height);
    process.wait_for("a frame at " + std::to_string(width) + "x" + std::to_string(height),
                     [&](const Trace &t) { return t.drawn_after_reshape(width, height, from); });
    return image();
}

void ShownViewer::wait_for_picture(const Image &expected, std::size_t frames_before)
{
    wait_for_frame_after(frames_before);
    // The frame counted may be one begun before what was awaited of it, whose own frame then
    // follows at once: the picture has a few seconds more to come, not a whole patience, so that
    // a frame that never shows it fails soon.
    const auto bound = patient(std::chrono::seconds(10));
    const auto look = [&] { return std::optional(image()); };
    const auto same = [&](const Image &seen, Evidence evidence) { return same_picture(seen, expected, evidence); };
    EXPECT_TRUE(comes_to(process, "the expected picture", look, same, bound))
        << "in the window " << std::chrono::duration_cast<std::chrono::seconds>(bound).count()
        << " s after the first new frame";
}

} // namespace harness
