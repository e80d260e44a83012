#pragma once

#include "viewer.h"
#include "xserver.h"

#include <optional>
#include <string>

// A desktop of one test process's own: a private X server with a real window manager on it,
// openbox with its default configuration, which reparents and decorates windows, places them,
// and resizes, minimises and closes them when asked, as users' desktops do.
class Desktop {
public:
    Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    // ":N", as DISPLAY takes it
    const std::string &display() const { return server_.display(); }

private:
    XServer server_;
    std::optional<Viewer> manager_; // openbox's process; it goes before the server
};

// The one desktop that every test in this process shares, started on first use.
Desktop &shared_desktop();
