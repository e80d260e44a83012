#pragma once

#include "image.h"
#include "xclient.h"

#include <optional>

namespace harness {

// Reading back what a window shows.

// the window's contents; the window must lie wholly on the screen
tools::Image capture(const XClient &client, Window window);
// the same, or nothing while the window is not shown
std::optional<tools::Image> capture_shown(const XClient &client, Window window);
// the window with its decoration, as the window manager counts it (_NET_FRAME_EXTENTS), read
// from the decoration; that much of the decoration must lie on the screen
tools::Image capture_decorated(const XClient &client, Window window);

} // namespace harness
