// The real viewer where users run it: under a window manager (openbox) on X, and under GNOME's
// and KDE Plasma's Wayland compositors (mutter, kwin) through Xwayland, each of which decorates,
// places, resizes, maximises and closes its window; and under a person's keys and pointer (XTEST).

#include <gtest/gtest.h>

#include "desktop.h"
#include "judge.h"
#include "shown_viewer.h"
#include "checks.h"
#include "person.h"

#include <GL/glx.h>
#include <X11/keysym.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

using namespace harness;
using namespace tools;

// found by GoogleTest beside the type, for the desktop's name in a test's parameter
namespace harness {
void PrintTo(Desktop::Kind kind, std::ostream *out)
{
    *out << name(kind);
}
} // namespace harness

namespace {

Launch on(const Desktop &desktop)
{
    return Launch{.display = desktop.display()};
}

Launch on_the_desktop()
{
    return on(shared_desktop());
}

// how many reshapes the record holds from event `from`
std::size_t reshapes(const Trace &t, std::size_t from)
{
    std::size_t n = 0;
    for (std::size_t i = from; i < t.size(); ++i)
        n += trace_format::reshape_size(t.lines()[i]).has_value();
    return n;
}

// Waits until the viewer has been reshaped to the size its window now has, and has drawn a frame
// after that; returns the window's image. `what` names what changed the size.
Image image_after_reshape(ShownViewer &viewer, std::size_t from, const std::string &what)
{
    viewer.process.wait_for(what + " to reach reshape() and a frame", [&](const Trace &t) {
        const auto g = geometry(viewer.client, viewer.window);
        return t.drawn_after_reshape(g.width, g.height, from) && wholly_shown(viewer.client, viewer.window);
    });
    return viewer.image();
}

// Makes the viewer's window the active one, as a person's first click would, and waits until
// the window manager says so.
void activate(ShownViewer &viewer)
{
    ask_to_activate(viewer.client, viewer.window);
    if (!viewer.process.wait_until("its window to be made active",
                                   [&] { return active_window(viewer.client) == viewer.window; }))
        throw std::runtime_error(viewer.process.report("the window manager did not make the window active"));
}

// What every desktop must show of the viewer, each on a desktop of the test process's own.
class OnEachDesktop : public ::testing::TestWithParam<Desktop::Kind> {
protected:
    void SetUp() override
    {
        if (const auto missing = missing_program(GetParam()))
            GTEST_SKIP() << "no " << *missing << " here: scripts/setup "
                         << (GetParam() == Desktop::Kind::openbox ? "screenshot tests" : "compositors")
                         << " installs it";
    }

    Desktop &desktop() const { return shared_desktop(GetParam()); }
};

TEST_P(OnEachDesktop, TheWindowHasItsTitleSizeVisualAndCloseProtocolAndShowsTheTeapot)
{
    ShownViewer viewer(on(desktop()));
    auto &x = viewer.client;
    Person person(x);
    EXPECT_EQ(title(x, viewer.window), "A basic glut example");
    const auto g = geometry(x, viewer.window);
    EXPECT_EQ(g.width, 640);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(visual_config(x, viewer.window, GLX_RGBA), True);
    EXPECT_EQ(visual_config(x, viewer.window, GLX_DOUBLEBUFFER), True);
    EXPECT_GT(visual_config(x, viewer.window, GLX_DEPTH_SIZE), 0);
    const auto names = protocols(x, viewer.window);
    EXPECT_NE(std::find(names.begin(), names.end(), "WM_DELETE_WINDOW"), names.end());
    EXPECT_TRUE(shows_the_teapot(viewer.image()));
}

TEST_P(OnEachDesktop, MaximisingIsFollowedByAReshapeToTheSizeTheDesktopChoseAndARightFrame)
{
    ShownViewer viewer(on(desktop()));
    const std::size_t from = viewer.process.trace().size();
    ask_to_maximise(viewer.client, viewer.window);
    const Image image = image_after_reshape(viewer, from, "maximising");
    EXPECT_GT(image.width, 640);
    EXPECT_GT(image.height, 480);
    EXPECT_TRUE(shows_the_teapot(image));
}

TEST_P(OnEachDesktop, ItsCloseRequestEndsTheViewerWithStatusZeroAndCleanupOnce)
{
    ShownViewer viewer(on(desktop()));
    ask_to_close(viewer.client, viewer.window);
    expect_ended_cleanly(viewer.process);
}

// The program takes no input of its own: keys users try, and, where the desktop lets a test's
// pointer reach the window, each button, a drag and the wheel over it, change nothing. Under
// the compositors the pointer is the compositor's own, which Xwayland's XTEST does not move.
TEST_P(OnEachDesktop, APersonsKeysAndPointerChangeNothing)
{
    ShownViewer viewer(on(desktop()));
    activate(viewer);
    const Image before = viewer.image();
    const std::size_t from = viewer.process.trace().size();
    Person person(viewer.client);
    person.listen_for_keys(viewer.window);
    const auto keys = {XK_Escape, XK_q, XK_space, XK_Left, XK_Right, XK_Up, XK_Down, XK_Return};
    for (const unsigned long key : keys)
        person.press_keys({key});
    if (!viewer.process.wait_until("the keys to reach the window",
                                   [&] { return person.keys_heard(viewer.window) >= int(keys.size()); }))
        FAIL() << "only " << person.keys_heard(viewer.window) << " of the " << keys.size()
               << " key presses reached the window";
    if (GetParam() == Desktop::Kind::openbox) {
        const auto g = on_screen(viewer.client, viewer.window);
        const int middle_x = g.x + g.width / 2, middle_y = g.y + g.height / 2;
        for (unsigned int button : {1U, 2U, 3U, 4U, 5U}) // 4 and 5 are the wheel
            person.click(middle_x, middle_y, button);
        person.drag(middle_x, middle_y, middle_x + 100, middle_y + 50);
    }

    expect_idle(viewer.process, "after the input");
    EXPECT_EQ(reshapes(viewer.process.trace(), from), 0U) << viewer.process.trace().text(from);
    EXPECT_TRUE(same_picture(viewer.redraw(), before));
    EXPECT_EQ(viewer.process.output(), "");
    EXPECT_EQ(viewer.process.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnEachDesktop,
                         ::testing::Values(Desktop::Kind::openbox, Desktop::Kind::mutter, Desktop::Kind::kwin),
                         ::testing::PrintToStringParamName());

// What openbox, a window manager on X, is further asked to do, and a person's hands on its
// decoration.
TEST(Openbox, DecoratesTheWindowWithATitleBarThatItsExtentsAccountFor)
{
    ShownViewer viewer(on_the_desktop());
    const Window around = decoration(viewer.client, viewer.window);
    EXPECT_NE(around, viewer.window) << "the window manager reparents the window into its decoration";
    const auto extents = decoration_extents(viewer.client, viewer.window);
    ASSERT_TRUE(extents) << "no _NET_FRAME_EXTENTS";
    EXPECT_GT(extents->top, 0) << "a title bar above the window";
    const auto outer = on_screen(viewer.client, around);
    EXPECT_EQ(outer.width, 640 + extents->left + extents->right);
    EXPECT_EQ(outer.height, 480 + extents->top + extents->bottom);
}

TEST(Openbox, FollowsAResizeAskedOfTheWindowManagerWithOneReshapeAndARightFrame)
{
    ShownViewer viewer(on_the_desktop());
    const std::size_t from = viewer.process.trace().size();
    ask_to_move_and_resize(viewer.client, viewer.window, 100, 100, 800, 600);
    const Image image = image_after_reshape(viewer, from, "the resize");
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 600);
    EXPECT_EQ(reshapes(viewer.process.trace(), from), 1U) << viewer.process.trace().text(from);
    EXPECT_TRUE(shows_the_teapot(image));
}

// A person's drag of the decoration's bottom right corner, watching the decoration follow the pointer as
// a hand does. Openbox begins a resize on the first move of the held button, and follows the
// pointer from the next; it misses the drag if that move comes before it has taken the press,
// so each waits for openbox to have taken what came before, as a person's hand waits to see it.
TEST(Openbox, FollowsAPersonsDragOfTheDecorationsCornerWithAReshapeAndARightFrame)
{
    ShownViewer viewer(on_the_desktop());
    activate(viewer);
    auto &x = viewer.client;
    Person person(x);
    const Window around = decoration(x, viewer.window);
    const auto outer = on_screen(x, around);
    // the corner's grip: the window under the decoration's last pixel but one, which is openbox's own
    const int corner_x = outer.x + outer.width - 2, corner_y = outer.y + outer.height - 2;
    const Window grip = deepest_window_at(x, corner_x, corner_y);
    ASSERT_NE(grip, around) << "no grip in the decoration's corner";
    const std::size_t from = viewer.process.trace().size();

    const int steps = 8, step_x = 20, step_y = 15;
    person.hold_button(corner_x, corner_y);
    ASSERT_TRUE(wait_for_window_manager(x, patience)) << "openbox did not take the press on its corner";
    person.move_pointer(corner_x + 1, corner_y + 1); // past openbox's threshold of a drag
    ASSERT_TRUE(wait_for_window_manager(x, patience)) << "openbox did not take the drag's first move";
    for (int step = 1; step <= steps; ++step) {
        person.move_pointer(corner_x + step * step_x, corner_y + step * step_y);
        Geometry now{};
        if (!viewer.process.wait_until("the decoration to follow the pointer", [&] {
                now = on_screen(x, around);
                return now.width == outer.width + step * step_x && now.height == outer.height + step * step_y;
            })) {
            person.let_go();
            FAIL() << "openbox did not resize the decoration to follow step " << step << " of the drag: it is "
                   << now.width << "x" << now.height << ", from " << outer.width << "x" << outer.height;
        }
    }
    person.let_go();
    const Image picture = image_after_reshape(viewer, from, "the drag");
    EXPECT_EQ(picture.width, 640 + steps * step_x);
    EXPECT_EQ(picture.height, 480 + steps * step_y);
    EXPECT_TRUE(shows_the_teapot(picture));
}

struct ClosingCase {
    const char *name;
    std::function<void(ShownViewer &)> close;
};

void PrintTo(const ClosingCase &c, std::ostream *out)
{
    *out << c.name;
}

class PersonClosesOpenbox : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(PersonClosesOpenbox, TheViewerEndsWithStatusZeroAndCleanupOnce)
{
    ShownViewer viewer(on_the_desktop());
    activate(viewer);
    GetParam().close(viewer);
    expect_ended_cleanly(viewer.process);
}

// the close button: the rightmost of the buttons in the decoration's title bar, found as the
// window under the title bar's right end
void click_close_button(ShownViewer &viewer)
{
    const auto extents = decoration_extents(viewer.client, viewer.window);
    ASSERT_TRUE(extents);
    const auto outer = on_screen(viewer.client, decoration(viewer.client, viewer.window));
    const auto button = deepest_window_at(viewer.client, outer.x + outer.width - static_cast<int>(extents->top) / 2,
                                          outer.y + static_cast<int>(extents->top) / 2);
    ASSERT_NE(button, 0UL);
    const auto g = on_screen(viewer.client, button);
    Person(viewer.client).click(g.x + g.width / 2, g.y + g.height / 2);
}

// the desktop's close key
void press_alt_f4(ShownViewer &viewer)
{
    Person(viewer.client).press_keys({XK_Alt_L, XK_F4});
}

INSTANTIATE_TEST_SUITE_P(Ways, PersonClosesOpenbox,
                         ::testing::Values(ClosingCase{"AltF4", press_alt_f4},
                                           ClosingCase{"CloseButton", click_close_button}),
                         ::testing::PrintToStringParamName());

} // namespace
