#include "platform/windows/injected_input.h"
#include "platform/windows/user_presence.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>

namespace velmora::testing {
namespace {

// The request is made on the calling thread, where Windows keeps it: that thread's next change answers it.
TEST(Win32UserPresence, RequiresTheDisplayOnTheCallingThread) {
    EXECUTION_STATE in_force = 0;
    std::thread([&] {
        Win32UserPresence().require_display();
        in_force = SetThreadExecutionState(ES_CONTINUOUS);
    }).join();
    EXPECT_EQ(in_force,
              static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED));
}

TEST(Win32UserPresence, NudgesThePointerOnePixelDownAndBack) {
    InjectedInputObserver observer;
    ASSERT_TRUE(observer.hooked());
    // Room below the pointer for the move down. Wine moves the pointer through the X server, so the new
    // position may read back a moment later: wait for it before counting moves.
    SetCursorPos(100, 100);
    POINT start{};
    for (int attempt = 0; attempt < 200; ++attempt) {
        ASSERT_TRUE(GetCursorPos(&start));
        if (start.x == 100 && start.y == 100)
            break;
        Sleep(10);
    }

    const std::size_t moves = observer.count(WM_MOUSEMOVE);
    Win32UserPresence().nudge_pointer();
    ASSERT_TRUE(observer.wait_for(WM_MOUSEMOVE, 0, moves + 2));
    // The nudge's two moves are the last ones seen (a late move from the placement above comes before them).
    const auto seen = observer.seen();
    ASSERT_GE(seen.size(), moves + 2);
    const POINT down = seen[seen.size() - 2].point;
    const POINT back = seen.back().point;
    // One pixel down, then straight back. Wine reports an injected relative move either at its new position
    // or as the move itself, depending on how the X server placed the pointer, so the two are compared with
    // each other rather than with the starting point.
    EXPECT_EQ(down.x, back.x);
    EXPECT_EQ(down.y, back.y + 1);
}

} // namespace
} // namespace velmora::testing
