#pragma once

#include "capture.h"
#include "image.h"
#include "viewer.h"
#include "window_manager.h"
#include "window_tree.h"
#include "xclient.h"

namespace harness {

// A real viewer on the shared server (or the display the launch names), its window moved wholly
// onto the screen (where there is no window manager to place it) and drawn there, so that its
// picture can be read back.
class ShownViewer {
public:
    explicit ShownViewer(const Launch &launch = {}, int x = 0, int y = 0);

    // the image in the window now
    tools::Image image() const { return capture(client, window); }
    // the picture after the window is asked to paint itself again
    tools::Image redraw();
    // the picture after the window is resized and drawn at its new size
    tools::Image resize(int width, int height);
    // how many frames the viewer has drawn
    std::size_t frames() const { return process.trace().frames(); }
    // Waits until the viewer has drawn a frame after `frames_before`, and then until the window
    // shows `expected`; fails the test, saying how they differ, if it does not within 10 s of
    // that frame.
    void wait_for_picture(const tools::Image &expected, std::size_t frames_before);

    // Waits until the viewer has drawn a frame after the first `frames_before`.
    void wait_for_frame_after(std::size_t frames_before);

    Viewer process;
    XClient client;
    Window window;
};

} // namespace harness
