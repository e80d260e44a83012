// The window the viewer opens: its title, size, visual and protocols, as the X server has them.

// gtest goes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "shown_viewer.h"
#include "xserver.h"

#include <GL/glx.h>

#include <algorithm>

using namespace harness;
using namespace tools;

TEST(Window, IsTitledAndSizedAsAsked)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const Window window = viewer.window();
    viewer.wait_for_first_frame();

    EXPECT_EQ(title(x, window), "A basic glut example");
    const auto g = geometry(x, window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
}

TEST(Window, HasAnRgbDoubleBufferedVisualWithDepth)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const Window window = viewer.window();

    EXPECT_EQ(visual_config(x, window, GLX_RGBA), True);
    EXPECT_EQ(visual_config(x, window, GLX_DOUBLEBUFFER), True);
    EXPECT_GT(visual_config(x, window, GLX_DEPTH_SIZE), 0);
    EXPECT_GT(visual_config(x, window, GLX_RED_SIZE), 0);
    EXPECT_GT(visual_config(x, window, GLX_GREEN_SIZE), 0);
    EXPECT_GT(visual_config(x, window, GLX_BLUE_SIZE), 0);
}

TEST(Window, AcceptsTheWindowManagersCloseRequest)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const auto names = protocols(x, viewer.window());
    EXPECT_NE(std::find(names.begin(), names.end(), "WM_DELETE_WINDOW"), names.end());
}
