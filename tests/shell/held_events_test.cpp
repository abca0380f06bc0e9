/*
 * Checks that held events are handed out once, with one entry per name, ordered by when each name
 * last arrived.
 */
#include "shell/held_events.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using Held = std::vector<std::pair<std::string, int>>;

TEST(HeldEvents, KeepsTheLatestOfEachNameInTheOrderTheLatestCame) {
    HeldEvents<int> events;
    events.hold("timer-tick", 1);
    events.hold("open-settings", 2);
    events.hold("timer-tick", 3);
    events.hold("timer-tick", 4);
    events.hold("screen-off-lock", 5);
    // timer-tick was held first, yet it follows open-settings because holding 3 and 4 moved it
    // back.
    EXPECT_EQ(events.take(), (Held{{"open-settings", 2}, {"timer-tick", 4}, {"screen-off-lock", 5}}));
    EXPECT_TRUE(events.take().empty()) << "taken events are not handed out twice";
    events.hold("open-settings", 6);
    EXPECT_EQ(events.take(), (Held{{"open-settings", 6}}));
}

} // namespace
} // namespace velmora::testing
