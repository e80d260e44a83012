// Starts the real viewer on a private virtual X server, waits for its first frame, writes the
// window's picture to the PNG file named, and closes the window as a window manager would.
// Further arguments go to the viewer.
//
//   screenshot [--on openbox|mutter|kwin] [--wine PROGRAM.exe] OUTPUT.png [VIEWER ARGUMENTS...]
//
// With --on, the viewer runs on that desktop of the tests, and the picture is of its window as
// the desktop shows it, in its frame. With --wine, the program shown is that Windows build of
// the viewer, under Wine (in the prefix that WINEPREFIX names) on openbox.

#include "desktop.h"
#include "shown.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

const std::string title = "A basic glut example";

// Waits until the picture stops changing from one look to the next and shows something.
Image settled(Viewer &process, const XClient &x, Window window)
{
    std::optional<Image> last;
    Image now;
    if (!process.wait_until("its picture to settle", [&] {
            now = x.capture_framed(window);
            const bool same = last && *last == now && now.lit_box();
            last = now;
            return same;
        }))
        throw std::runtime_error(process.report("its picture did not settle within 60 s"));
    return now;
}

// The Windows program under Wine on openbox: Wine's own X window, found by its title.
int wine_picture(const std::string &program, const std::string &output)
{
    const Desktop &desktop = shared_desktop(Desktop::Kind::openbox);
    // Wine 10 crashes at start whenever TMPDIR is set.
    Viewer wine(Launch{.display = desktop.display(),
                       .record = false,
                       .environment = {{"TMPDIR", std::nullopt}, {"WINEDEBUG", "-all"}},
                       .wrapper = {"wine"},
                       .program = program});
    XClient x(desktop.display());
    Window window = 0;
    if (!wine.wait_until("its window", [&] { return (window = x.find(title)) && x.viewable(window); }))
        throw std::runtime_error(wine.report("no window titled \"" + title + "\" was shown"));
    x.move(window, 20, 20);
    settled(wine, x, window).write_png(output);
    x.close(window);
    const Ending ending = wine.wait_for_end();
    if (!ending.exited || ending.status != 0)
        throw std::runtime_error(wine.report("the program under Wine " + describe(ending) + " on close"));
    return 0;
}

int viewer_picture(const std::optional<Desktop::Kind> &on, const std::string &output,
                   const std::vector<std::string> &arguments)
{
    Launch launch{.arguments = arguments};
    if (on)
        launch.display = shared_desktop(*on).display();
    // on a desktop, clear of the screen's edges so that the whole frame shows
    ShownViewer viewer(launch, on ? 20 : 0, on ? 20 : 0);
    const Image frame = on ? settled(viewer.process, viewer.client, viewer.window) : viewer.frame();
    frame.write_png(output);
    viewer.client.close(viewer.window);
    const Ending ending = viewer.process.wait_for_end();
    if (!frame.lit_box())
        throw std::runtime_error(viewer.process.report("the viewer drew nothing"));
    if (!ending.exited || ending.status != 0)
        throw std::runtime_error(viewer.process.report("the viewer " + describe(ending) + " on close"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<Desktop::Kind> on;
    std::string wine;
    int next = 1;
    for (; next + 1 < argc; next += 2) {
        if (std::strcmp(argv[next], "--wine") == 0) {
            wine = argv[next + 1];
        } else if (std::strcmp(argv[next], "--on") == 0) {
            for (const auto kind : {Desktop::Kind::openbox, Desktop::Kind::mutter, Desktop::Kind::kwin})
                if (argv[next + 1] == std::string(name(kind)))
                    on = kind;
            if (!on)
                next = argc; // unknown: usage
        } else {
            break;
        }
    }
    if (next >= argc) {
        std::fprintf(
            stderr,
            "usage: screenshot [--on openbox|mutter|kwin] [--wine PROGRAM.exe] OUTPUT.png [VIEWER ARGUMENTS...]\n");
        return 2;
    }
    try {
        return wine.empty() ? viewer_picture(on, argv[next], {argv + next + 1, argv + argc})
                            : wine_picture(wine, argv[next]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "screenshot: %s\n", e.what());
        return 1;
    }
}
