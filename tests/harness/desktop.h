#pragma once

#include "process.h"
#include "xserver.h"

#include <optional>
#include <string>

namespace harness {

// A desktop of one test process's own, as users run the viewer on:
//   openbox: a real window manager on a private X server (Xvfb), with its default configuration;
//   mutter and kwin: GNOME's and KDE Plasma's Wayland compositors, headless on a virtual monitor
//     of 1600x1200, each with its own session bus, running X programs through Xwayland.
// Each reparents and decorates windows, places them, and resizes, maximises and closes them
// when asked. The compositors pick their own display numbers, read no settings of the user's
// and write none: their configuration, runtime and cache directories are the desktop's own.
class Desktop {
public:
    enum class Kind { openbox, mutter, kwin };

    explicit Desktop(Kind kind = Kind::openbox);
    // Ends the desktop, and every process it started: a compositor's session is asked to end
    // (SIGTERM) and given up to 10 s; what still runs then, and openbox, is ended as a Child is.
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    Kind kind() const { return kind_; }
    // ":N", as DISPLAY takes it
    const std::string &display() const { return display_; }
    // whether its window manager's process still runs, what it wrote, and where it is if it runs
    std::string manager_report();

private:
    void start_compositor();

    Kind kind_;
    tools::TempDir files_; // the compositors' home: runtime, configuration and cache
    std::optional<tools::XServer> server_;
    std::optional<tools::Process>
        manager_;        // openbox's process, or the compositor's session bus; it goes before the server
    pid_t session_ = -1; // the program a compositor runs as its session, whose end ends the compositor
    std::string display_;
};

// "openbox", "mutter", "kwin"
const char *name(Desktop::Kind kind);

// What the window manager of this process's openbox desktop on `display` is doing, for the
// failure of a program shown there: a window waits on it to be mapped, so a window that never
// appears may be the window manager's fault. Whether it still runs, what it wrote, and where it
// is stuck if it runs; "" where no such desktop is on that display. A compositor's is not given:
// its process here is the session bus, not the compositor.
std::string window_manager_report(const std::string &display);

// the first program that this kind of desktop needs and that is not on PATH, if any: the
// compositors are installed by `scripts/setup compositors` only
std::optional<std::string> missing_program(Desktop::Kind kind);

// The one desktop of each kind that every test in this process shares, started on first use.
// A compositor's Xwayland asks clients for the cookie in the file that XAUTHORITY names: this
// process's environment is pointed at it, so that the tests' own X clients, and the viewers
// they start, connect as the desktop's own programs do.
Desktop &shared_desktop(Desktop::Kind kind = Desktop::Kind::openbox);

} // namespace harness
