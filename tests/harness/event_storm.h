#pragma once

#include "xclient.h"

#include <cstdint>
#include <map>
#include <string>

namespace harness {

// Events that any client on the display may send a window (XSendEvent), which reach its client
// marked as sent, and which freeglut acts on much as on the server's own.

// a ConfigureNotify that tells the window it now has this size
void send_configure(XClient &client, Window window, int width, int height);
// `count` events of every kind a window can be sent, with random contents drawn from `seed`:
// the same seed sends the same events. Sizes run from 0 to 65535, with those two often.
// None is the close request, which the window is right to obey. Returns how many of each
// kind were sent, by name.
std::map<std::string, int> send_random_events(XClient &client, Window window, std::uint32_t seed, int count);

} // namespace harness
