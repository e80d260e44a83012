#pragma once

#include "xclient.h"

#include <map>
#include <vector>

namespace harness {

// A person's hands, through the XTEST extension: keys pressed together and let go in the other
// order; the pointer moved, in steps as a hand moves it; a button held down, let go, or pressed
// and let go; a drag with button 1 held.
class Person {
public:
    explicit Person(XClient &client) : x_(client) {}

    void press_keys(const std::vector<unsigned long> &keysyms);
    // Hears, beside the window's own client, the key presses that reach the window from now on,
    // so that a test knows a person's keys got there; how many it has heard so far.
    void listen_for_keys(Window window);
    int keys_heard(Window window);
    void move_pointer(int x, int y);
    void move_pointer_in_steps(int from_x, int from_y, int to_x, int to_y);
    void hold_button(int x, int y, unsigned int button = 1);
    void let_go(unsigned int button = 1);
    void click(int x, int y, unsigned int button = 1);
    void drag(int from_x, int from_y, int to_x, int to_y);

private:
    XClient &x_;
    std::map<Window, int> keys_heard_;
};

} // namespace harness
