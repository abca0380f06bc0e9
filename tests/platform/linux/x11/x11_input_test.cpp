#include "platform/linux/x11/x11_idle.h"
#include "platform/linux/x11/xtest_volume_keys.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Xlib comes last: its macros (Status, None, Bool, True, False) would clash with names in the headers above.
#include <X11/XF86keysym.h>
#include <X11/Xlib.h>

namespace velmora::testing {
namespace {

// A display that no server answers.
constexpr const char* absent_display = ":4093";

TEST(X11Input, WithoutADisplayIdleTimeIsUnknownAndKeysAreNotSent) {
    X11IdleSource idle(absent_display);
    EXPECT_EQ(idle.idle_seconds(), std::nullopt);
    EXPECT_EQ(idle.idle_seconds(), std::nullopt) << "a later try also finds nothing";
    XTestVolumeKeys keys(absent_display);
    keys.press_volume_down(3);
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A window of its own on $DISPLAY (Xvfb in the tests) that has the keyboard focus and records key events.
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

    // The key events that reached the window so far, as presses and releases of `key`.
    void count_key_events(unsigned key, int& presses, int& releases) {
        Display* display = m_display.get();
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.xkey.keycode != key)
                continue;
            if (event.type == KeyPress)
                ++presses;
            else if (event.type == KeyRelease)
                ++releases;
        }
    }

    std::unique_ptr<Display, DisplayCloser> m_display;
    Window m_window = 0;
};

TEST_F(X11InputTest, EachPressIsOneDownAndOneUpOfTheVolumeDownKey) {
    auto key = XKeysymToKeycode(m_display.get(), XF86XK_AudioLowerVolume);
    if (key == 0)
        GTEST_SKIP() << "the keyboard map has no volume-down key";

    XTestVolumeKeys keys;
    for (std::uint32_t presses : {0u, 1u, 5u}) {
        SCOPED_TRACE(presses);
        keys.press_volume_down(presses);
        int pressed = 0;
        int released = 0;
        count_key_events(key, pressed, released);
        EXPECT_EQ(pressed, static_cast<int>(presses));
        EXPECT_EQ(released, static_cast<int>(presses));
    }
}

// A key press restarts the idle time: right afterwards it is never more than the whole seconds that passed
// around the press and the query.
TEST_F(X11InputTest, IdleTimeRestartsWithAKeyPress) {
    X11IdleSource idle;
    ASSERT_TRUE(idle.idle_seconds().has_value()) << "Xvfb has MIT-SCREEN-SAVER";

    XTestVolumeKeys keys;
    auto before = std::chrono::steady_clock::now();
    keys.press_volume_down(1);
    std::optional<std::uint64_t> seconds = idle.idle_seconds();
    auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(seconds.has_value());
    auto passed = std::chrono::duration_cast<std::chrono::seconds>(after - before).count();
    EXPECT_LE(*seconds, static_cast<std::uint64_t>(passed));
}

} // namespace
} // namespace velmora::testing
