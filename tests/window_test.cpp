// The window the viewer opens: its title, size, visual and protocols, as the X server has them.

// gtest goes before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "shown.h"

#include <GL/glx.h>

#include <algorithm>

TEST(Window, IsTitledAndSizedAsAsked)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const Window window = viewer.window();
    viewer.wait_for_first_frame();

    EXPECT_EQ(x.title(window), "A basic glut example");
    const auto g = x.geometry(window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
}

TEST(Window, HasAnRgbDoubleBufferedVisualWithDepth)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const Window window = viewer.window();

    EXPECT_EQ(x.visual_config(window, GLX_RGBA), True);
    EXPECT_EQ(x.visual_config(window, GLX_DOUBLEBUFFER), True);
    EXPECT_GT(x.visual_config(window, GLX_DEPTH_SIZE), 0);
    EXPECT_GT(x.visual_config(window, GLX_RED_SIZE), 0);
    EXPECT_GT(x.visual_config(window, GLX_GREEN_SIZE), 0);
    EXPECT_GT(x.visual_config(window, GLX_BLUE_SIZE), 0);
}

TEST(Window, AcceptsTheWindowManagersCloseRequest)
{
    Viewer viewer;
    XClient x(shared_server().display());
    const auto protocols = x.protocols(viewer.window());
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
}
