// Starts the real viewer on a private virtual X server, waits for its first frame, writes the
// window's picture to the PNG file named first, and closes the window as a window manager would.
// Further arguments go to the viewer.

#include "shown.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot OUTPUT.png [VIEWER ARGUMENTS...]\n");
        return 2;
    }
    try {
        ShownViewer viewer(Launch{.arguments = {argv + 2, argv + argc}, .record = true});
        const Image frame = viewer.frame();
        frame.write_png(argv[1]);
        viewer.client.close(viewer.window);
        const Ending ending = viewer.process.wait_for_end();
        if (!frame.lit_box() || !ending.exited || ending.status != 0) {
            std::fprintf(stderr, "screenshot: %s\n",
                         viewer.process
                             .report(frame.lit_box() ? "the viewer " + describe(ending) + " on close"
                                                     : "the viewer drew nothing")
                             .c_str());
            return 1;
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "screenshot: %s\n", e.what());
        return 1;
    }
}
