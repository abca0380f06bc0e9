#include "platform/linux/x11/x11_idle.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Xlib comes last: its macros (Status, None, Bool, True, False) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velmora::testing {
namespace {

// A display that no server answers.
constexpr const char* absent_display = ":4093";

TEST(X11Input, WithoutADisplayIdleTimeIsUnknown) {
    X11IdleSource idle(absent_display);
    EXPECT_EQ(idle.idle_seconds(), std::nullopt);
    EXPECT_EQ(idle.idle_seconds(), std::nullopt) << "a later try also finds nothing";
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A window of its own on $DISPLAY (Xvfb in the tests) that has the keyboard focus.
class X11InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0')
            GTEST_SKIP() << "no DISPLAY; run under Xvfb to test the X11 adapters";
        m_display.reset(XOpenDisplay(nullptr));
        if (!m_display)
            GTEST_SKIP() << "cannot open DISPLAY " << name;
        Display* display = m_display.get();
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
        XSelectInput(display, m_window, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, m_window);
        XSync(display, False);
        XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    std::unique_ptr<Display, DisplayCloser> m_display;
    Window m_window = 0;
};

// A key press restarts the idle time: right afterwards it is never more than the whole seconds that passed
// around the press and the query.
TEST_F(X11InputTest, IdleTimeRestartsWithAKeyPress) {
    X11IdleSource idle;
    ASSERT_TRUE(idle.idle_seconds().has_value()) << "Xvfb has MIT-SCREEN-SAVER";

    Display* display = m_display.get();
    const auto shift = XKeysymToKeycode(display, XK_Shift_L);
    auto before = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    std::optional<std::uint64_t> seconds = idle.idle_seconds();
    auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(seconds.has_value());
    auto passed = std::chrono::duration_cast<std::chrono::seconds>(after - before).count();
    EXPECT_LE(*seconds, static_cast<std::uint64_t>(passed));
}

} // namespace
} // namespace velmora::testing
