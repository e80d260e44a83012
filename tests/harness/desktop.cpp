#include "desktop.h"

#include "house.h"
#include "window_tree.h"
#include "xclient.h"

#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

using namespace tools;

namespace harness {

using namespace std::chrono_literals;

namespace {

// this process's openbox desktops, by display, for the failures of programs shown on them;
// never destroyed: the shared desktops, made before it, are ended after it at exit, and leave
// it then
std::map<std::string, Desktop *> &openboxes()
{
    static auto *desktops = new std::map<std::string, Desktop *>;
    return *desktops;
}

std::string on_path(const std::string &program)
{
    if (auto found = find_on_path(program))
        return *found;
    throw std::runtime_error("no " + program + " on PATH: scripts/setup compositors installs it");
}

} // namespace

std::optional<std::string> missing_program(Desktop::Kind kind)
{
    std::vector<std::string> needed{"openbox", "Xvfb"}; // which scripts/setup tests installs
    if (kind == Desktop::Kind::mutter)
        needed = {"dbus-run-session", "Xwayland", "mutter"};
    else if (kind == Desktop::Kind::kwin)
        needed = {"dbus-run-session", "Xwayland", "kwin_wayland"};
    for (const auto &program : needed)
        if (!find_on_path(program))
            return program;
    return std::nullopt;
}

const char *name(Desktop::Kind kind)
{
    switch (kind) {
    case Desktop::Kind::openbox:
        return "openbox";
    case Desktop::Kind::mutter:
        return "mutter";
    case Desktop::Kind::kwin:
        return "kwin";
    }
    return "?";
}

Desktop::Desktop(Kind kind) : kind_(kind)
{
    if (kind_ == Kind::openbox) {
        server_.emplace();
        display_ = server_->display();
        // its own configuration as installed, not whatever the user running the tests has made
        manager_.emplace(Command{.program = "openbox",
                                 .arguments = {"--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
                                 .display = display_});
    } else {
        start_compositor();
    }
    // A window manager says it has taken the screen by naming a window of its own on the root.
    XClient x(display_);
    if (!manager_->wait_until("it to manage the screen", [&] { return window_manager(x) != 0; }))
        throw std::runtime_error(
            manager_->report(std::string(name(kind_)) + " did not take the screen within " + patience_text()));
    if (kind_ == Kind::openbox)
        openboxes()[display_] = this;
}

std::string Desktop::manager_report()
{
    const auto ended = manager_->ending();
    return manager_->report("The window manager, " + std::string(name(kind_)) + ", on " + display_ + " " +
                            (ended ? describe(*ended) : "still runs") + ".");
}

std::string window_manager_report(const std::string &display)
{
    const auto found = openboxes().find(display);
    return found == openboxes().end() ? "" : found->second->manager_report();
}

void Desktop::start_compositor()
{
    const std::string run = files_.path("run");
    if (mkdir(run.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + run + ": " + std::strerror(errno));

    // The compositor's session: a program that hands back the display it was given, and the
    // cookie file its Xwayland asks for, then waits to be ended, which ends the compositor.
    const std::string handed = files_.path("display"), session = files_.path("session");
    // written beside itself, in the desktop's own directory, whatever its path
    write_file(session, "#!/bin/sh\n"
                        "cd \"$(dirname \"$0\")\" &&\n"
                        "    printf '%s\\n%s\\n%s\\n' \"$$\" \"$DISPLAY\" \"${XAUTHORITY-}\" > display.new &&\n"
                        "    mv display.new display &&\n"
                        "    exec sleep infinity\n");
    std::filesystem::permissions(session, std::filesystem::perms::owner_all);

    // The session bus: one that listens in the desktop's own runtime directory, not in /tmp,
    // and starts no services of the machine's.
    const std::string bus = files_.path("bus.conf");
    write_file(bus, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + run +
                        R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");

    std::vector<std::string> command{"--config-file=" + bus, "--"};
    if (kind_ == Kind::mutter) {
        command.insert(command.end(),
                       {"mutter", "--headless", "--wayland", "--virtual-monitor", "1600x1200", "--", session});
    } else {
        // Debian's kwin_wayland carries a file capability (cap_sys_resource, to raise its limit
        // on open files), and the kernel refuses to run it where the capability cannot be had,
        // as in a container. A copy carries none, and kwin goes on without the higher limit.
        const std::string kwin = files_.path("kwin_wayland");
        std::filesystem::copy_file(on_path("kwin_wayland"), kwin);
        // From kwin 6.1 on, an X program's input through XTEST goes through kwin, which asks the
        // person at the screen first; nobody is there to answer, and the input never arrives. The
        // desktop's own settings grant it, as that person would.
        std::filesystem::create_directories(files_.path("config"));
        write_file(files_.path("config") + "/kwinrc", "[Xwayland]\nXwaylandEisNoPrompt=true\n");
        command.insert(command.end(), {kwin, "--virtual", "--xwayland", "--no-lockscreen", "--width", "1600",
                                       "--height", "1200", "--exit-with-session=" + session});
    }
    manager_.emplace(Command{.program = "dbus-run-session",
                             .arguments = command,
                             .environment = {{"WAYLAND_DISPLAY", std::nullopt},
                                             {"XAUTHORITY", std::nullopt},
                                             {"LD_PRELOAD", std::nullopt},
                                             {"XDG_RUNTIME_DIR", run},
                                             {"XDG_CONFIG_HOME", files_.path("config")},
                                             {"XDG_DATA_HOME", files_.path("data")},
                                             {"XDG_CACHE_HOME", files_.path("cache")},
                                             {"XDG_STATE_HOME", files_.path("state")},
                                             // GNOME's settings at their defaults, in memory
                                             {"GSETTINGS_BACKEND", "memory"}},
                             .own_group = true});

    if (!manager_->wait_until("it to start its session", [&] { return std::filesystem::exists(handed); }))
        throw std::runtime_error(
            manager_->report(std::string(name(kind_)) + " started no session within " + patience_text()));
    std::ifstream lines(handed);
    std::string authority;
    lines >> session_ >> display_;
    std::getline(lines >> std::ws, authority);
    if (session_ <= 0 || display_.empty())
        throw std::runtime_error(manager_->report(std::string(name(kind_)) + "'s session was given no display"));
    if (!authority.empty())
        setenv("XAUTHORITY", authority.c_str(), 1);
    // the compositor's Xwayland listens on sockets in /tmp, and keeps lock files there
    record_x_displays();
}

Desktop::~Desktop()
{
    if (kind_ == Kind::openbox)
        openboxes().erase(display_);
    // A compositor's session ends first, which ends the compositor in order: it ends its
    // Xwayland and removes the lock files it made for it, as it does not when the whole group is
    // sent SIGTERM at once. The session's program is no child of this process's, but the
    // compositor's, which holds it until it ends, so its number is its own until then.
    if (session_ > 0) {
        kill(session_, SIGTERM);
        try {
            manager_->wait_for_end(patient(10s));
        } catch (const std::exception &) {
            // ended below, with all it started
        }
    }
    manager_.reset();
    server_.reset();
}

Desktop &shared_desktop(Desktop::Kind kind)
{
    // The house first, so that it goes after the desktops at exit: statics go in the reverse of
    // the order they were made in, and a compositor ending writes its state in its folder there,
    // whose parents, made again, would outlive the house.
    tools::house();
    static std::array<std::optional<Desktop>, 3> desktops;
    auto &desktop = desktops.at(static_cast<std::size_t>(kind));
    if (!desktop)
        desktop.emplace(kind);
    return *desktop;
}

} // namespace harness
