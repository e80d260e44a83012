/*
 * Plays keyboard and mouse input into the X server through XTEST, and counts the key presses that
 * reach a window. The larger gestures are built from the smaller: a drag is a held button, a
 * stepped move and a release, and each step syncs before the next.
 */
#include "person.h"

#include <X11/extensions/XTest.h>

namespace harness {

void Person::press_keys(const std::vector<unsigned long> &keysyms)
{
    for (const auto keysym : keysyms)
        XTestFakeKeyEvent(x_.display(), XKeysymToKeycode(x_.display(), keysym), True, CurrentTime);
    for (auto keysym = keysyms.rbegin(); keysym != keysyms.rend(); ++keysym)
        XTestFakeKeyEvent(x_.display(), XKeysymToKeycode(x_.display(), *keysym), False, CurrentTime);
    x_.sync("pressing keys");
}

// XSelectInput replaces the mask this client had on the window before.
void Person::listen_for_keys(Window window)
{
    // Any number of clients may select key presses on a window; only button presses are one's.
    XSelectInput(x_.display(), window, KeyPressMask);
    x_.sync("listening for the key presses on window " + window_id(window));
}

int Person::keys_heard(Window window)
{
    // Syncing first brings presses the server has already sent into the queue, which the loop
    // below empties without waiting.
    x_.sync("hearing the key presses on window " + window_id(window));
    int heard = 0;
    for (XEvent event; XCheckTypedWindowEvent(x_.display(), window, KeyPress, &event);)
        ++heard;
    // Counted events have left the queue, so the running total is kept here.
    keys_heard_[window] += heard;
    return keys_heard_[window];
}

void Person::move_pointer(int x, int y)
{
    XTestFakeMotionEvent(x_.display(), DefaultScreen(x_.display()), x, y, CurrentTime);
    x_.sync("moving the pointer");
}

void Person::move_pointer_in_steps(int from_x, int from_y, int to_x, int to_y)
{
    // Multiplying before dividing makes the tenth step land exactly on the target: from 0 to 55
    // goes 5, 11, 16 and so on to 55.
    for (int step = 1; step <= 10; ++step)
        move_pointer(from_x + (to_x - from_x) * step / 10, from_y + (to_y - from_y) * step / 10);
}

void Person::hold_button(int x, int y, unsigned int button)
{
    move_pointer(x, y);
    XTestFakeButtonEvent(x_.display(), button, True, CurrentTime);
    x_.sync("pressing button " + std::to_string(button));
}

void Person::let_go(unsigned int button)
{
    XTestFakeButtonEvent(x_.display(), button, False, CurrentTime);
    x_.sync("letting go of button " + std::to_string(button));
}

void Person::click(int x, int y, unsigned int button)
{
    hold_button(x, y, button);
    let_go(button);
}

void Person::drag(int from_x, int from_y, int to_x, int to_y)
{
    hold_button(from_x, from_y);
    move_pointer_in_steps(from_x, from_y, to_x, to_y);
    let_go();
}

} // namespace harness
