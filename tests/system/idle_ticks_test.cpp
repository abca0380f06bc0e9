#include "platform/input.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// The Windows form of the idle time: the tick counter's difference in unsigned 32-bit arithmetic, so a
// wrap of the counter (every 49.7 days) between the last input and now still gives the right time.
TEST(IdleSecondsFromTicks, TruncatesAndSurvivesTheCounterWrap) {
    struct Case {
        std::uint32_t now;
        std::uint32_t last_input;
        std::uint64_t seconds;
    };
    const Case cases[] = {
        {5000, 5000, 0},           {5999, 5000, 0},       {6000, 5000, 1},
        {125'000, 5000, 120},      {499, 0xFFFFFE0Cu, 0}, // 500 ms before the wrap, 499 ms after it: 999 ms
        {500, 0xFFFFFE0Cu, 1},                            // 1000 ms across the wrap
        {0, 0xFFFFFFFFu, 0},                              // 1 ms across the wrap
        {0xFFFFFFFFu, 0, 4294967},                        // the longest time the counter can tell
        {0, 1, 4294967},                                  // the counter wrapped all the way round
    };
    for (const Case& c : cases)
        EXPECT_EQ(idle_seconds_from_ticks(c.now, c.last_input), c.seconds) << c.now << " - " << c.last_input;
}

} // namespace
} // namespace velmora
