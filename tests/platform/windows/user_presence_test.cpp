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
    // Room below the pointer for the move down.
    SetCursorPos(100, 100);
    POINT start{};
    ASSERT_TRUE(GetCursorPos(&start));

    const std::size_t moves = observer.count(WM_MOUSEMOVE);
    Win32UserPresence().nudge_pointer();
    ASSERT_TRUE(observer.wait_for(WM_MOUSEMOVE, 0, moves + 2));
    const auto seen = observer.seen();
    ASSERT_EQ(seen.size(), moves + 2);
    const POINT down = seen[moves].point;
    const POINT back = seen[moves + 1].point;
    EXPECT_EQ(down.x, start.x);
    EXPECT_EQ(down.y, start.y + 1);
    EXPECT_EQ(back.x, start.x);
    EXPECT_EQ(back.y, start.y);
}

} // namespace
} // namespace velmora::testing
