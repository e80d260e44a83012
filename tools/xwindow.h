#pragma once

#include "image.h"

#include <X11/Xlib.h>

namespace tools {

// What a window manager sends to a window when its user closes it: a WM_DELETE_WINDOW client
// message. Sent, not yet handled by the server.
void send_close_request(Display *display, Window window);

// the picture that XGetImage read, 0xRRGGBB per pixel
Image to_image(XImage *read);

} // namespace tools
