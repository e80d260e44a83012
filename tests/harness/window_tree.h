#pragma once

#include "image.h"
#include "xclient.h"

#include <optional>
#include <string>
#include <vector>

namespace harness {

// What the X server says of windows: where they are, their decoration (the frame that a window
// manager puts around a window, with its title bar), their titles, states and properties.

struct Geometry {
    int x, y, width, height;
};
// what the window manager says its decoration adds on each side (_NET_FRAME_EXTENTS)
struct Extents {
    long left, right, top, bottom;
};

Geometry geometry(const XClient &client, Window window);
// where the window is on the screen, and its size
Geometry on_screen(const XClient &client, Window window);
// the window's decoration: its ancestor straight under the root, which is the window itself
// where no window manager has decorated it
Window decoration(const XClient &client, Window window);
// what the window manager says the decoration adds on each side, or nothing
std::optional<Extents> decoration_extents(const XClient &client, Window window);
// the window the window manager has made active (_NET_ACTIVE_WINDOW), or 0
Window active_window(const XClient &client);
// the innermost window shown at this point of the screen
Window deepest_window_at(const XClient &client, int x, int y);
// a window with this title, or 0 for none: straight under the root, or inside the decoration
// that a window manager gives it
Window find(const XClient &client, const std::string &title);
// the window that a running window manager names on the root (_NET_SUPPORTING_WM_CHECK),
// or 0 for none
Window window_manager(const XClient &client);
std::string title(const XClient &client, Window window);
// whether the window is mapped, and its parents too: shown, unless it is covered
bool viewable(const XClient &client, Window window);
// whether it is viewable and lies wholly inside each of its parents, the screen (the root)
// among them, so that its whole picture can be read; a window manager may hold a window in a
// frame smaller than itself for a while (kwin, in one of 1x1)
bool wholly_shown(const XClient &client, Window window);
std::vector<std::string> protocols(const XClient &client, Window window);
// what GLX says of the window's visual: glXGetConfig's value of `attribute` (GLX_RGBA, ...)
int visual_config(const XClient &client, Window window, int attribute);
// the state the window's client asks to be shown in (WM_HINTS): NormalState, IconicState
int initial_state(const XClient &client, Window window);
// the pictures of the window's icon that its client gives the window manager (_NET_WM_ICON),
// their alpha dropped; none where it gives none
std::vector<tools::Image> icons(const XClient &client, Window window);

} // namespace harness
