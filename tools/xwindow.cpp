/*
 * Builds the message that asks a window to close, and copies an XImage into the tools' own
 * picture.
 */
#include "xwindow.h"

#include <X11/Xutil.h>

namespace tools {

void send_close_request(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty mask, the event goes to the client that created the window, whatever events it
    // selected.
    XSendEvent(display, window, False, NoEventMask, &event);
}

Image to_image(XImage *read)
{
    Image image{read->width, read->height, {}};
    image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
    // Pixel (column, row) lands at row * width + column; the mask keeps the low 24 bits, so
    // 0xff336699 becomes 0x336699.
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column)
            image.pixels.push_back(XGetPixel(read, column, row) & 0xffffff);
    return image;
}

} // namespace tools
