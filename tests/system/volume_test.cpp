#include "fakes/fake_volume_keys.h"
#include "fakes/timer_rig.h"
#include "settings/app_settings.h"
#include "system/volume.h"
#include "timer/timer_engine.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

using testing::FakeVolumeKeys;
using testing::TimerRig;

TEST(Volume, StartsAt70AndSetLevelClampsWithoutPressingKeys) {
    FakeVolumeKeys keys;
    Volume volume(keys);
    EXPECT_EQ(volume.level(), 70u);
    volume.set_level(150);
    EXPECT_EQ(volume.level(), 100u);
    volume.set_level(0);
    EXPECT_EQ(volume.level(), 0u);
    volume.set_level(33);
    EXPECT_EQ(volume.level(), 33u);
    EXPECT_TRUE(keys.requests().empty());
}

TEST(Volume, StepPressesHalfTheDropRoundedUpAndStopsAtTheFloor) {
    struct Case {
        std::uint32_t level;
        std::uint32_t drop;
        std::uint32_t floor;
        std::uint32_t result;
        std::uint64_t presses;
    };
    const std::vector<Case> cases{
        {70, 10, 0, 60, 5},   {70, 25, 50, 50, 10}, {70, 10, 80, 70, 0}, {70, 10, 70, 70, 0},
        {70, 0, 0, 70, 0},    {70, 5, 0, 65, 3},    {70, 1, 0, 69, 1},   {70, 100, 0, 0, 35},
        {100, 100, 0, 0, 50}, {70, 10, 65, 65, 3},  {1, 5, 0, 0, 1},     {0, 10, 0, 0, 0},
    };
    for (const auto& c : cases) {
        FakeVolumeKeys keys;
        Volume volume(keys);
        volume.set_level(c.level);
        EXPECT_EQ(volume.volume_step(c.drop, c.floor), c.result)
            << c.level << " - " << c.drop << " floor " << c.floor;
        EXPECT_EQ(volume.level(), c.result);
        EXPECT_EQ(keys.presses(), c.presses) << c.level << " - " << c.drop << " floor " << c.floor;
        // No key request at all when nothing is to be pressed.
        EXPECT_EQ(keys.requests().empty(), c.presses == 0);
    }
}

TEST(VolumeStepDue, CountsRunningTicksOrIdleSecondsInWholeIntervals) {
    struct Case {
        const char* name;
        bool gradually;
        std::uint32_t interval;
        TimerStatus status;
        TimerMode mode;
        std::uint64_t ticks;
        std::uint64_t idle;
        bool due;
    };
    const std::vector<Case> cases{
        {"tenth minute", true, 10, TimerStatus::running, TimerMode::countdown, 600, 0, true},
        {"twentieth minute", true, 10, TimerStatus::running, TimerMode::specific_time, 1200, 0, true},
        {"a second early", true, 10, TimerStatus::running, TimerMode::countdown, 599, 0, false},
        {"a second late", true, 10, TimerStatus::running, TimerMode::countdown, 601, 0, false},
        {"no ticks yet", true, 10, TimerStatus::running, TimerMode::countdown, 0, 0, false},
        {"switched off", false, 10, TimerStatus::running, TimerMode::countdown, 600, 0, false},
        {"interval zero", true, 0, TimerStatus::running, TimerMode::countdown, 600, 0, false},
        {"paused", true, 10, TimerStatus::paused, TimerMode::countdown, 600, 0, false},
        {"idle counts idle seconds", true, 1, TimerStatus::running, TimerMode::idle, 7, 120, true},
        {"idle ignores ticks", true, 1, TimerStatus::running, TimerMode::idle, 60, 61, false},
        {"idle right after input", true, 1, TimerStatus::running, TimerMode::idle, 60, 0, false},
        {"largest interval", true, UINT32_MAX, TimerStatus::running, TimerMode::countdown,
         std::uint64_t{UINT32_MAX} * 60, 0, true},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.decrease_volume_gradually = c.gradually;
        settings.volume_decrease_interval_min = c.interval;
        TimerEngine timer;
        timer.status = c.status;
        timer.mode = c.mode;
        timer.elapsed_ticks = c.ticks;
        timer.current_idle_seconds = c.idle;
        EXPECT_EQ(volume_step_due(timer, settings), c.due) << c.name;
    }
}

// A 30-minute countdown with an interval of 10 and a percentage of 10 lowers the estimate from 70 to 60
// after 10 minutes and to 50 after 20; the step due on the completing pass comes before the action.
TEST(GradualVolume, StepsWhileACountdownRuns) {
    TimerRig rig;
    AppSettings settings = TimerRig::settings_with(false, false);
    settings.decrease_volume_gradually = true;
    settings.volume_decrease_interval_min = 10;
    settings.volume_decrease_percentage = 10;
    settings.volume_decrease_min_level = 0;
    rig.store_settings(settings);
    std::optional<std::uint32_t> level_at_action;
    rig.power.on_perform([&] { level_at_action = rig.volume.level(); });

    ASSERT_TRUE(rig.operations.start_countdown(1800, PowerAction::shutdown));
    rig.tick(599);
    EXPECT_EQ(rig.volume.level(), 70u);
    rig.tick();
    EXPECT_EQ(rig.volume.level(), 60u);
    EXPECT_EQ(rig.volume_keys.presses(), 5u);

    // Paused time does not count.
    rig.operations.pause();
    rig.tick(300);
    ASSERT_TRUE(rig.operations.resume());
    rig.tick(600);
    EXPECT_EQ(rig.volume.level(), 50u);
    rig.tick(600);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(level_at_action, 40u);
}

TEST(GradualVolume, FloorAndSwitchedOffLeaveTheEstimate) {
    for (bool gradually : {true, false}) {
        TimerRig rig;
        AppSettings settings = TimerRig::settings_with(false, false);
        settings.decrease_volume_gradually = gradually;
        settings.volume_decrease_interval_min = 1;
        settings.volume_decrease_percentage = 30;
        settings.volume_decrease_min_level = 50;
        rig.store_settings(settings);
        ASSERT_TRUE(rig.operations.start_countdown(300, PowerAction::shutdown));
        rig.tick(300);
        EXPECT_EQ(rig.volume.level(), gradually ? 50u : 70u);
        EXPECT_EQ(rig.volume_keys.presses(), gradually ? 10u : 0u);
    }
}

} // namespace
} // namespace velmora
