#pragma once

#include "xclient.h"

#include <chrono>

namespace harness {

// What a window manager does to a window, done directly where there is none; and what a pager
// or a tiling tool asks of a running window manager (EWMH), which it does in its own time.

void move(XClient &client, Window window, int x, int y);
void resize(XClient &client, Window window, int width, int height);
// asks for the whole window to be painted again, as uncovering it would
void expose(XClient &client, Window window);
// what a window manager sends when the user closes the window
void close(XClient &client, Window window);
// ends the window's client's connection to the server
void kill_client(XClient &client, Window window);
// Asks the window manager to minimise the window, as a taskbar or the decoration's button does,
// and to bring it back. Without a window manager nothing happens.
void minimise(XClient &client, Window window);
void restore(XClient &client, Window window);
// Asks the window manager, as a pager or a tiling tool does: to move and resize the window
// (_NET_MOVERESIZE_WINDOW), to maximise it (_NET_WM_STATE), to make it active, to close it
// (_NET_CLOSE_WINDOW), which it does as its own close button would.
void ask_to_move_and_resize(XClient &client, Window window, int x, int y, int width, int height);
void ask_to_maximise(XClient &client, Window window);
void ask_to_activate(XClient &client, Window window);
void ask_to_close(XClient &client, Window window);
// Waits, up to `bound`, until the window manager has handled every event that came before
// this call, as a person waits to see that it has; false if it has not. It is asked for the
// frame extents of a window never shown (_NET_REQUEST_FRAME_EXTENTS), which it answers in turn.
bool wait_for_window_manager(XClient &client, std::chrono::milliseconds bound);

} // namespace harness
