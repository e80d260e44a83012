// Where users run the viewer, beyond the suite's own Xvfb and llvmpipe: Mesa's other software
// drivers, other X servers (a real Xorg with the dummy video driver, TigerVNC's Xvnc as in a
// remote desktop, Xephyr nested in another server), and a display reached over TCP on the
// loopback address, as `ssh -X` forwards one. In each place the window has its title and size,
// shows the teapot where the expected view puts it at two sizes, and a close ends it cleanly.

#include <gtest/gtest.h>

#include "checks.h"
#include "judge.h"
#include "shown_viewer.h"
#include "xserver.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <stdexcept>

using namespace harness;
using namespace tools;

namespace {

// A display over TCP on 127.0.0.1, as ssh's X11 forwarding offers one: socat listens on the
// loopback address alone, at the port of display number `number` (6000 + number), and hands
// each connection to the server's own socket.
class TcpForward {
public:
    explicit TcpForward(const std::string &to_display)
    {
        // the first display number from 10 on (ssh's X11DisplayOffset) whose port socat can take here
        for (int number = 10; number < 100 && !forward_; ++number) {
            const int port = 6000 + number;
            // With -d -d, socat says on its standard error when it listens, and at which
            // address: that it is socat that took the port, and not another program.
            const std::string address = "127.0.0.1:" + std::to_string(port);
            forward_ = std::make_unique<Process>(Command{
                .program = "socat",
                .arguments = {"-d", "-d", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                              "ABSTRACT-CONNECT:/tmp/.X11-unix/X" + to_display.substr(1)}});
            display_ = "127.0.0.1:" + std::to_string(number);
            bool listening = false;
            try {
                listening = forward_->wait_until("it to listen", [&] {
                    return forward_->errors().find("listening on AF=2 " + address) != std::string::npos;
                });
            } catch (const std::runtime_error &) {
                // Another program (another run of the suite) holds the port: the next one is
                // tried, as the case's log says.
                if (forward_->ending() && forward_->errors().find("Address already in use") != std::string::npos) {
                    std::fprintf(stderr, "socat: port %d is taken, trying the next\n", port);
                    forward_.reset();
                    continue;
                }
                throw;
            }
            if (!listening)
                throw std::runtime_error(
                    forward_->report("socat did not say it listens on " + address + " within " + patience_text()));
        }
        if (!forward_)
            throw std::runtime_error("no free port for a forwarded display between 6010 and 6099");
    }
    const std::string &display() const { return display_; }

private:
    std::unique_ptr<Process> forward_;
    std::string display_;
};

// A configuration of Xorg's own for the dummy video driver, which draws into memory, as on a
// machine with no screen: in a directory of the test's, with no input devices and no other
// configuration read.
std::vector<std::string> xorg_with_dummy_driver(const TempDir &files)
{
    write_file(files.path("xorg.conf"), R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 1600 1200
    EndSubSection
EndSection
)");
    std::filesystem::create_directory(files.path("xorg.conf.d"));
    return {"Xorg",
            "-config",
            files.path("xorg.conf"),
            "-configdir",
            files.path("xorg.conf.d"),
            "-logfile",
            files.path("xorg.log"),
            "-keeptty",
            "-novtswitch",
            "-sharevts"};
}

// The manifest of the Vulkan driver that zink runs on here, Mesa's lavapipe, for this build's
// architecture, found as the Vulkan loader finds drivers: by what the files in its folders name,
// whatever they are called (lvp_icd.x86_64.json in Debian 12, lvp_icd.json in Debian 13). Where
// there is none, a description of it, which names no file.
std::string lavapipe_manifest()
{
    static const std::regex library("\"library_path\"\\s*:\\s*\"([^\"]*libvulkan_lvp\\.so)\"");
    const std::string here = "/usr/lib/" VIEWER_LIBRARY_ARCHITECTURE "/";
    for (const char *folder : {"/etc/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/usr/share/vulkan/icd.d"}) {
        std::error_code missing;
        for (const auto &entry : std::filesystem::directory_iterator(folder, missing)) {
            const std::string text = read_file(entry.path());
            std::smatch m;
            // a bare name is this process's architecture's, as the loader looks it up
            if (entry.path().extension() == ".json" && std::regex_search(text, m, library) &&
                (m[1].str().find('/') == std::string::npos || m[1].str().rfind(here, 0) == 0))
                return entry.path();
        }
    }
    return "/usr/share/vulkan/icd.d/*.json naming " + here + "libvulkan_lvp.so";
}

// One place: what it needs here, and the display the viewer is shown on there.
struct Place {
    const char *name;
    std::vector<std::string> needed; // programs on PATH, or files, that it cannot run without
    const char *package;             // which of them `scripts/setup places` installs
    Environment environment;         // for the viewer
    // The server of the place, started for the test, or none for the shared Xvfb; the display
    // the viewer goes on.
    std::function<std::string(std::optional<XServer> &, std::optional<TcpForward> &, const TempDir &)> display;
};

void PrintTo(const Place &place, std::ostream *out)
{
    *out << place.name;
}

std::string on_the_shared_server(std::optional<XServer> &, std::optional<TcpForward> &, const TempDir &)
{
    return shared_server().display();
}

// Whether the window, once resized and drawn at its new size, comes to show the teapot. zink
// shows a frame in its own time, after the program has drawn it: the first read after a resize
// may still show the frame before (within a second here).
testing::AssertionResult teapot_after_resize(ShownViewer &viewer, int width, int height)
{
    viewer.resize(width, height);
    const auto look = [&] { return std::optional(viewer.image()); };
    const auto teapot = [](const Image &seen, Evidence evidence) { return shows_the_teapot(seen, evidence); };
    return comes_to(viewer.process, "the teapot at the new size", look, teapot, patient(std::chrono::seconds(10)));
}

class Places : public ::testing::TestWithParam<Place> {};

TEST_P(Places, TheWindowIsTitledAndSizedShowsTheTeapotAtTwoSizesAndClosesCleanly)
{
    const Place &place = GetParam();
    for (const auto &needed : place.needed)
        if (needed.front() == '/' ? !std::filesystem::exists(needed) : !find_on_path(needed))
            GTEST_SKIP() << "no " << needed << " here: scripts/setup places installs it (" << place.package << ")";
#ifdef VIEWER_SANITIZED
    if (std::string(place.name) == "ZinkOverLavapipe")
        GTEST_SKIP() << "lavapipe leaks at exit from a module it has unloaded by then, which no leak suppression "
                        "can name; the unsanitized presets show the viewer on zink";
#endif
    TempDir files;
    std::optional<XServer> server;
    std::optional<TcpForward> forward;
    const std::string display = place.display(server, forward, files);
    // a runtime directory of the viewer's own, as a desktop session gives each program: the
    // Vulkan loader that zink goes through complains where there is none
    auto environment = place.environment;
    environment["XDG_RUNTIME_DIR"] = files.path("runtime");
    std::filesystem::create_directory(files.path("runtime"));
    std::filesystem::permissions(files.path("runtime"), std::filesystem::perms::owner_all);

    ShownViewer viewer(Launch{.display = display, .environment = environment});
    EXPECT_EQ(title(viewer.client, viewer.window), "A basic glut example");
    const Geometry size = geometry(viewer.client, viewer.window);
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
    EXPECT_TRUE(shows_the_teapot(viewer.image()));
    EXPECT_TRUE(teapot_after_resize(viewer, 800, 400));
    close(viewer.client, viewer.window);
    expect_ended_cleanly(viewer.process);
}

INSTANTIATE_TEST_SUITE_P(
    WhereItRuns, Places,
    ::testing::Values(
        // Mesa's software drivers, on the suite's Xvfb
        Place{"Llvmpipe", {}, "", {{"GALLIUM_DRIVER", "llvmpipe"}}, on_the_shared_server},
        Place{"Softpipe", {}, "", {{"GALLIUM_DRIVER", "softpipe"}}, on_the_shared_server},
        Place{"ZinkOverLavapipe",
              {lavapipe_manifest()},
              "mesa-vulkan-drivers",
              {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"MESA_LOADER_DRIVER_OVERRIDE", "zink"}},
              on_the_shared_server},
        // other X servers, each on the abstract socket alone, as XServer starts every one
        Place{"XorgWithTheDummyDriver",
              {"Xorg", "/usr/lib/xorg/modules/drivers/dummy_drv.so"},
              "xserver-xorg-core, xserver-xorg-video-dummy",
              {},
              [](std::optional<XServer> &server, std::optional<TcpForward> &, const TempDir &files) {
                  server.emplace(xorg_with_dummy_driver(files), Environment{},
                                 "scripts/setup places installs Xorg and its dummy driver");
                  return server->display();
              }},
        Place{"Xvnc",
              {"Xvnc"},
              "tigervnc-standalone-server",
              {},
              [](std::optional<XServer> &server, std::optional<TcpForward> &, const TempDir &files) {
                  // no VNC port either, only a socket in the test's own directory, which TigerVNC
                  // 1.16 asks for: nothing here needs to see the desktop
                  server.emplace(std::vector<std::string>{"Xvnc", "-geometry", "1600x1200", "-depth", "24",
                                                          "-SecurityTypes", "None", "-rfbport", "-1", "-rfbunixpath",
                                                          files.path("vnc")},
                                 Environment{}, "scripts/setup places installs Xvnc");
                  return server->display();
              }},
        Place{"XephyrInXvfb",
              {"Xephyr"},
              "xserver-xephyr",
              {},
              [](std::optional<XServer> &server, std::optional<TcpForward> &, const TempDir &) {
                  server.emplace(std::vector<std::string>{"Xephyr", "-screen", "1600x1200x24"},
                                 Environment{{"DISPLAY", shared_server().display()}},
                                 "scripts/setup places installs Xephyr");
                  return server->display();
              }},
        Place{"OverTcpOnTheLoopback",
              {"socat"},
              "socat",
              {},
              [](std::optional<XServer> &, std::optional<TcpForward> &forward, const TempDir &) {
                  forward.emplace(shared_server().display());
                  return forward->display();
              }}),
    ::testing::PrintToStringParamName());

} // namespace
