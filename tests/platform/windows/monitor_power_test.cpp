// The SC_MONITORPOWER messages as a top-level window receives them. A hidden window of the test's own stands
// for the desktop's windows and keeps the command from its default handling. The messages go to every
// top-level window of the desktop, whose default handling would power a real monitor down, so these tests run
// only under Wine, which powers no monitor down, and only where it can create a top-level window.

#include "platform/windows/injected_input.h"
#include "platform/windows/monitor_display.h"
#include "platform/windows/win32_power.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MonitorPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!running_under_wine())
            GTEST_SKIP() << "would power the monitor down; run under Wine";
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"VelmoraMonitorPowerTest";
        RegisterClassW(&window_class);
        m_window = CreateWindowExW(0, window_class.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                   nullptr, nullptr, window_class.hInstance, nullptr);
        // Wine creates top-level windows only with a display driver, that is with an X display.
        if (m_window == nullptr)
            GTEST_SKIP() << "no top-level window can be created here (Wine without an X display)";
        s_received = &m_received;
    }

    void TearDown() override {
        if (m_window != nullptr)
            DestroyWindow(m_window);
        s_received = nullptr;
    }

    // Hands the window every message posted to it so far.
    void deliver_posted() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    const std::vector<LPARAM>& received() const { return m_received; }

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MONITORPOWER) {
            if (s_received != nullptr)
                s_received->push_back(lparam);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    static inline std::vector<LPARAM>* s_received = nullptr;
    HWND m_window = nullptr;
    std::vector<LPARAM> m_received;
};

TEST_F(MonitorPowerTest, TheDisplayIsTurnedOffAndOnWithOnePostedMessageEach) {
    MonitorPowerDisplay display;
    ASSERT_TRUE(display.turn_off().ok());
    // Posted, not sent: nothing arrives before the window's thread takes its messages.
    EXPECT_THAT(received(), IsEmpty());
    deliver_posted();
    ASSERT_TRUE(display.turn_on().ok());
    deliver_posted();
    EXPECT_THAT(received(), ElementsAre(2, -1));
}

// The one-shot display-off of the power action: sent first (the call waits for the window's answer), then
// posted; the third message goes to the desktop window alone.
TEST_F(MonitorPowerTest, TheDisplayOffBroadcastIsSentThenPosted) {
    Win32PowerApi power;
    power.broadcast_display_off();
    EXPECT_THAT(received(), ElementsAre(2));
    deliver_posted();
    EXPECT_THAT(received(), ElementsAre(2, 2));
}

} // namespace
} // namespace velmora::testing
