#include "fakes/fake_console.h"
#include "fakes/fake_system_volume.h"
#include "fakes/fake_volume_keys.h"
#include "fakes/timer_rig.h"
#include "settings/app_settings.h"
#include "system/volume.h"
#include "timer/timer_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

using ::testing::ElementsAre;
using testing::FakeConsole;
using testing::FakeSystemVolume;
using testing::FakeVolumeKeys;
using testing::TimerRig;

// The steps' arithmetic: a drop from the level, held at the floor, never below 0, nothing at or under the
// floor.
TEST(SteppedLevel, DropsByThePointsAndStopsAtTheFloor) {
    struct Case {
        std::uint32_t level;
        std::uint32_t drop;
        std::uint32_t floor;
        std::uint32_t result;
    };
    const std::vector<Case> cases{
        {70, 10, 0, 60}, {70, 25, 50, 50}, {70, 10, 80, 70}, {70, 10, 70, 70}, {70, 0, 0, 70},
        {70, 100, 0, 0}, {100, 100, 0, 0}, {70, 10, 65, 65}, {1, 5, 0, 0},     {0, 10, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepped_level(c.level, c.drop, c.floor), c.result)
            << c.level << " - " << c.drop << " floor " << c.floor;
}

// With the sound system there, a step is one change of the real level, no key is ever pressed (a key press
// would count as the user's input), and get_volume answers the real level; set_volume only tells the
// estimate.
TEST(Volume, StepsChangeTheRealLevelOnceAndPressNoKey) {
    FakeSystemVolume system;
    FakeVolumeKeys keys;
    FakeConsole console;
    Volume volume(system, &keys, console);
    system.set(95);
    EXPECT_EQ(volume.level(), 95u);
    EXPECT_EQ(volume.volume_step(10, 5), 85u);
    EXPECT_EQ(volume.volume_step(25, 70), 70u);
    EXPECT_EQ(volume.volume_step(10, 80), 70u); // at or under the floor: nothing asked
    EXPECT_EQ(volume.volume_step(0, 0), 70u);
    EXPECT_EQ(system.changes(), (std::vector<std::uint32_t>{85, 70}));
    EXPECT_EQ(volume.level(), 70u);
    volume.set_level(150);
    EXPECT_EQ(volume.level(), 70u);
    EXPECT_EQ(system.changes().size(), 2u);

    // The user turned it up meanwhile: the next step starts from what the system says.
    system.set(100);
    EXPECT_EQ(volume.volume_step(10, 0), 90u);
    EXPECT_TRUE(console.error_lines().empty());
    // A refused change leaves the level as it is, presses no key instead, and says so once.
    system.refuse_changes("Not implemented (0x80004001)");
    EXPECT_EQ(volume.volume_step(10, 0), 90u);
    EXPECT_EQ(volume.volume_step(10, 0), 90u);
    EXPECT_TRUE(keys.requests().empty());
    EXPECT_THAT(console.error_lines(),
                ElementsAre("Warning: the sound system refused to change the volume (Not "
                            "implemented (0x80004001)): volume steps change nothing"));
}

// Without a sound system: on Linux (no fallback) a step does nothing and get_volume keeps the estimate; with
// the Windows form's key fallback the estimate's steps press half the drop, rounded up. Either way one line
// on standard error says why, once.
TEST(Volume, WithoutTheSoundSystemTheEstimateStandsInAndOneLineSaysWhy) {
    struct Case {
        std::uint32_t level;
        std::uint32_t drop;
        std::uint32_t floor;
        std::uint32_t result;
        std::uint64_t presses;
    };
    const std::vector<Case> cases{
        {70, 10, 0, 60, 5}, {70, 25, 50, 50, 10}, {70, 10, 80, 70, 0},  {70, 0, 0, 70, 0},
        {70, 5, 0, 65, 3},  {70, 100, 0, 0, 35},  {100, 100, 0, 0, 50}, {1, 5, 0, 0, 1},
    };
    for (bool fallback : {false, true}) {
        for (const auto& c : cases) {
            FakeSystemVolume system;
            system.make_unreachable("Connection refused");
            FakeVolumeKeys keys;
            FakeConsole console;
            Volume volume(system, fallback ? &keys : nullptr, console);
            volume.set_level(c.level);
            const std::uint32_t expected = fallback ? c.result : c.level;
            EXPECT_EQ(volume.volume_step(c.drop, c.floor), expected) << c.level << " - " << c.drop;
            EXPECT_EQ(volume.volume_step(0, 0), expected);
            EXPECT_EQ(volume.level(), expected);
            EXPECT_EQ(keys.presses(), fallback ? c.presses : 0u) << c.level << " - " << c.drop;
            EXPECT_EQ(keys.requests().empty(), !fallback || c.presses == 0);
            ASSERT_EQ(console.error_lines().size(), 1u);
            EXPECT_EQ(console.error_lines()[0],
                      std::string("Warning: the sound system cannot be reached (Connection refused): ") +
                          (fallback ? "volume steps press the volume-down key instead"
                                    : "volume steps do nothing"));
        }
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

// A 30-minute countdown with an interval of 10 and a percentage of 10 lowers the level from 70 to 60 after
// 10 minutes and to 50 after 20; the step due on the completing pass comes before the action.
TEST(GradualVolume, StepsWhileACountdownRuns) {
    TimerRig rig;
    AppSettings settings = TimerRig::settings_with(false, false);
    settings.decrease_volume_gradually = true;
    settings.volume_decrease_interval_min = 10;
    settings.volume_decrease_percentage = 10;
    settings.volume_decrease_min_level = 0;
    rig.store_settings(settings);
    rig.system_volume.set(70);
    std::optional<std::uint32_t> level_at_action;
    rig.power.on_perform([&] { level_at_action = rig.system_volume.level(); });

    ASSERT_TRUE(rig.operations.start_countdown(1800, PowerAction::shutdown));
    rig.tick(599);
    EXPECT_EQ(rig.system_volume.level(), 70u);
    rig.tick();
    EXPECT_EQ(rig.system_volume.level(), 60u);

    // Paused time does not count.
    rig.operations.pause();
    rig.tick(300);
    ASSERT_TRUE(rig.operations.resume());
    rig.tick(600);
    EXPECT_EQ(rig.system_volume.level(), 50u);
    rig.tick(600);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(level_at_action, 40u);
}

TEST(GradualVolume, FloorAndSwitchedOffLeaveTheLevel) {
    for (bool gradually : {true, false}) {
        TimerRig rig;
        AppSettings settings = TimerRig::settings_with(false, false);
        settings.decrease_volume_gradually = gradually;
        settings.volume_decrease_interval_min = 1;
        settings.volume_decrease_percentage = 30;
        settings.volume_decrease_min_level = 50;
        rig.store_settings(settings);
        rig.system_volume.set(70);
        ASSERT_TRUE(rig.operations.start_countdown(300, PowerAction::shutdown));
        rig.tick(300);
        EXPECT_EQ(rig.system_volume.level(), gradually ? 50u : 70u);
        EXPECT_EQ(rig.system_volume.changes(),
                  gradually ? std::vector<std::uint32_t>{50} : std::vector<std::uint32_t>{});
    }
}

} // namespace
} // namespace velmora
