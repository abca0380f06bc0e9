#include "platform/windows/injected_input.h"
#include "platform/windows/last_input_idle.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The key is one no program acts on. No hook may swallow it: input kept from the windows may not count.
TEST(LastInputIdleSource, FallsToZeroAfterAKeyPress) {
    LastInputIdleSource idle;

    // Waits, without input of its own, until the idle time is a whole second or more.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::optional<std::uint64_t> before = idle.idle_seconds();
    while (before && *before == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        before = idle.idle_seconds();
    }
    ASSERT_TRUE(before.has_value());
    ASSERT_GE(*before, 1u);

    const DWORD pressed_at = GetTickCount();
    press_key(harmless_key);
    release_key(harmless_key);
    const std::optional<std::uint64_t> after = idle.idle_seconds();
    if (GetTickCount() - pressed_at >= 1000)
        GTEST_SKIP() << "the machine stalled for a second between the key press and the reading";
    EXPECT_EQ(after, std::optional<std::uint64_t>(0));
}

} // namespace
} // namespace velmora::testing
