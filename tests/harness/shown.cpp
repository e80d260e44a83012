// gtest goes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "shown.h"

ShownViewer::ShownViewer(Launch launch, int x, int y)
    : process(launch), client(launch.display ? *launch.display : shared_server().display()), window(process.window())
{
    process.wait_for_first_frame();
    // The part of the window that was off the screen is exposed by the move and drawn anew.
    std::size_t before = frames();
    client.move(window, x, y);
    wait_for_frame_after(before);
    // freeglut may draw once more at start, when the map's expose comes after the first frame,
    // and that frame can be the one just waited for: the picture is read back only once a
    // redraw no longer changes it.
    Image previous = frame();
    for (int redraws = 0; redraws < 5; ++redraws) {
        Image now = redraw();
        if (now == previous)
            return;
        previous = std::move(now);
    }
    ADD_FAILURE() << "the window's picture still changed after 5 redraws";
}

void ShownViewer::wait_for_frame_after(std::size_t frames_before)
{
    process.wait_for("a new frame", [&](const Trace &t) { return t.frames() > frames_before; });
}

Image ShownViewer::redraw()
{
    std::size_t before = frames();
    client.expose(window);
    wait_for_frame_after(before);
    return frame();
}

Image ShownViewer::resize(int width, int height)
{
    const std::size_t from = process.trace().size();
    const std::string reshaped = "enter reshape " + std::to_string(width) + " " + std::to_string(height);
    client.resize(window, width, height);
    process.wait_for("a frame at " + std::to_string(width) + "x" + std::to_string(height), [&](const Trace &t) {
        auto at = t.find(reshaped, from);
        return at && t.find("leave display", *at);
    });
    return frame();
}

void ShownViewer::wait_for_picture(const Image &expected, std::size_t frames_before)
{
    std::string difference = "no new frame";
    const bool shown = process.wait_until("the expected picture", [&] {
        if (process.trace().frames() <= frames_before)
            return false;
        difference = frame().first_difference(expected);
        return difference.empty();
    });
    EXPECT_TRUE(shown) << "waited " << patience.count() / 1000
                       << " s for the expected picture; the last one seen against it: " << difference;
}
