#include "desktop.h"

#include "xclient.h"

#include <stdexcept>

Desktop::Desktop()
{
    // its own configuration as installed, not whatever the user running the tests has made
    manager_.emplace(Launch{.arguments = {"--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
                            .display = server_.display(),
                            .record = false,
                            .program = "openbox"});
    // A window manager says it has taken the screen by naming a window of its own on the root.
    XClient x(server_.display());
    if (!manager_->wait_until("it to manage the screen", [&] { return x.window_manager() != 0; }))
        throw std::runtime_error(manager_->report("openbox did not take the screen within 60 s"));
}

Desktop &shared_desktop()
{
    static Desktop desktop;
    return desktop;
}
