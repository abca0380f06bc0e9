/*
 * Checks how a SessionEnvironment is read: session_type turns it into a session kind, and
 * desktop_is looks for a name in its desktop list. The environments are written out by hand, so
 * the machine running the tests has no say in the results.
 */
#include "platform/linux/session.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(SessionType, TheSessionsOwnWordDecidesAndDisplayAloneNeverMakesWaylandX11) {
    struct Case {
        const char* name;
        SessionEnvironment environment;
        SessionType expected;
    };
    // The four strings are the session word, the Wayland display, the X display and the desktop
    // list. With an empty word a Wayland display outranks an X display: "wl-test" beside ":99"
    // gives wayland, ":99" alone gives x11.
    const Case cases[] = {
        {"GNOME on Wayland with XWayland", {"wayland", "wayland-0", ":0", "GNOME"}, SessionType::wayland},
        {"KDE on Wayland", {"wayland", "wayland-0", ":1", "KDE"}, SessionType::wayland},
        {"a Wayland session whose WAYLAND_DISPLAY is unset",
         {"wayland", "", ":0", "GNOME"},
         SessionType::wayland},
        {"X11 session", {"x11", "", ":0", "XFCE"}, SessionType::x11},
        {"X11 session word in capitals", {"X11", "", ":0", ""}, SessionType::x11},
        {"a test's compositor, no session word", {"", "wl-test", "", ""}, SessionType::wayland},
        {"a Wayland compositor beside an unrelated X server",
         {"", "wl-test", ":99", ""},
         SessionType::wayland},
        {"a session started by hand on an X server", {"", "", ":99", ""}, SessionType::x11},
        {"text console", {"tty", "", "", ""}, SessionType::none},
        {"nothing at all", {"", "", "", ""}, SessionType::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(session_type(c.environment), c.expected) << c.name;
}

TEST(SessionDesktop, AnyEntryOfTheListMatchesIgnoringCase) {
    SessionEnvironment environment{"wayland", "wayland-0", "", "ubuntu:GNOME"};
    EXPECT_TRUE(desktop_is(environment, "gnome"));
    EXPECT_TRUE(desktop_is(environment, "ubuntu"));
    // A prefix of an entry is no match; whole entries are compared.
    EXPECT_FALSE(desktop_is(environment, "GNOM"));
    EXPECT_FALSE(desktop_is(environment, "KDE"));
    environment.current_desktop = "";
    EXPECT_FALSE(desktop_is(environment, "GNOME"));
}

} // namespace
} // namespace velmora
