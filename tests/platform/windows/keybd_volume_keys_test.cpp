/*
 * Asks for 0, 1 and 3 volume presses in turn and compares what an observing hook saw with the same
 * number of down and up pairs.
 */
#include "platform/windows/injected_input.h"
#include "platform/windows/keybd_volume_keys.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

constexpr DWORD volume_down = 0xAE;

// The observer keeps the presses from the system, so the real volume never changes.
TEST(KeybdVolumeKeys, EachPressIsTheVolumeDownKeyGoingDownThenUp) {
    InjectedInputObserver observer;
    ASSERT_TRUE(observer.hooked());
    KeybdVolumeKeys keys;
    for (std::uint32_t presses : {0u, 1u, 3u}) {
        SCOPED_TRACE(presses);
        // The observer's list grows over all rounds, so each round reads only from this index on.
        const std::size_t before = observer.seen().size();
        const std::size_t markers = observer.count(WM_KEYDOWN, harmless_key);
        keys.press_volume_down(presses);
        // The harmless key marks the end of the presses.
        press_key(harmless_key);
        // Injected events arrive in order, so once this marker is seen the presses before it have
        // been too. In the third round two markers are already counted and the wait is for three.
        ASSERT_TRUE(observer.wait_for(WM_KEYDOWN, harmless_key, markers + 1));

        std::vector<std::string> seen;
        const auto all = observer.seen();
        for (std::size_t i = before; i < all.size(); ++i) {
            // Skips the markers, including a release from the round before that arrives late.
            if (all[i].key == volume_down)
                seen.push_back(all[i].message == WM_KEYDOWN ? "down"
                               : all[i].message == WM_KEYUP ? "up"
                                                            : "?");
        }
        std::vector<std::string> expected;
        for (std::uint32_t press = 0; press < presses; ++press)
            expected.insert(expected.end(), {"down", "up"});
        EXPECT_EQ(seen, expected);
        release_key(harmless_key);
    }
}

} // namespace
} // namespace velmora::testing
