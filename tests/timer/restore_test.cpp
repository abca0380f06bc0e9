/*
 * Checks what a new start of the program makes of the schedule file an earlier run left behind. In
 * the RestoreTest cases one TimerRig plays the earlier run and fills the data folder; a second rig
 * over the same folder, with its own clock, calls restore_timer, so the files are the link between
 * the two. Timers with time left come back running, ones that are over have their file deleted,
 * and a file that cannot be used, or a restore that is switched off, leaves the bytes on disk
 * untouched. Some tests then tick the new rig on to see whether a power action follows.
 */
#include "core/atomic_file.h"
#include "fakes/timer_rig.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::new_york_2025_zone;
using testing::timer_rig_start;
using testing::TimerRig;
using testing::utc_instant;

std::optional<std::string> target_text(const TimerState& state) {
    return state.target ? std::optional(format_rfc3339(*state.target)) : std::nullopt;
}

// Bypasses schedule_file.save, so contents that it would not produce can reach the disk. The
// stream is a temporary and is closed at the end of the statement, before a restore reads the
// file.
void write_raw(const TimerRig& rig, const std::string& text) {
    std::ofstream(rig.data.app_data_dir() / "active_schedule.json", std::ios::binary | std::ios::trunc)
        << text;
}

// The saved target_timestamp, 07:30 on 1 March, has passed at each start used with this schedule,
// so a future target in a result cannot be that timestamp. is_daily is true even when the text is
// a one-off moment, so those tests show that the form of the text decides, not the flag.
ActiveSchedule clock_time_schedule(std::optional<std::string> text) {
    ActiveSchedule schedule;
    schedule.mode = TimerMode::specific_time;
    schedule.action = PowerAction::restart;
    schedule.target_time_str = std::move(text);
    schedule.target_timestamp = "2025-03-01T07:30:00+03:00";
    schedule.initial_seconds = 86'400;
    schedule.is_daily = true;
    schedule.created_at = "2025-02-28T07:30:00+03:00";
    return schedule;
}

// The program is started again over the files of an earlier run, at `start`.
class RestoreTest : public ::testing::Test {
protected:
    // Each call destroys the rig of the previous call before building the next, so a reference
    // returned earlier is no longer valid. The new rig gets the earlier one's folder and zone but
    // its own clock.
    TimerRig& restart_at(Instant start) {
        m_later.emplace(earlier.data.dir(), earlier.zone, start);
        return *m_later;
    }

    TimerRig earlier;

private:
    std::optional<TimerRig> m_later;
};

TEST_F(RestoreTest, CountdownContinuesWithTheTimeLeft) {
    earlier.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(earlier.operations.start_countdown(600, PowerAction::restart));
    const auto saved = read_whole_file(earlier.schedule_path());

    TimerRig& rig = restart_at(timer_rig_start() + 5min);
    std::optional<TimerState> restored = rig.operations.restore_timer();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->status, TimerStatus::running);
    EXPECT_EQ(restored->mode, TimerMode::countdown);
    EXPECT_EQ(restored->action, PowerAction::restart);
    // The time left is counted to the saved end: from 22:04:30 to 22:09:30 is 300 seconds.
    // initial_seconds keeps the original 600.
    EXPECT_EQ(restored->remaining_seconds, 300u);
    EXPECT_EQ(restored->initial_seconds, 600u);
    EXPECT_EQ(target_text(*restored), "2025-03-01T22:09:30+03:00");
    EXPECT_EQ(restored->human_readable_target, "10:09 PM");
    EXPECT_EQ(rig.timer.snapshot(), *restored);
    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"hold"});
    // Neither the mirror nor the file is written again.
    EXPECT_TRUE(rig.scheduler.calls().empty());
    EXPECT_EQ(read_whole_file(rig.schedule_path()), saved);

    rig.tick(300);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
}

TEST_F(RestoreTest, PassedCountdownIsDeleted) {
    // 10 minutes is exactly the countdown's end, so zero time left counts as passed too. The
    // countdown is started anew in each round because the restore before it deleted the file.
    for (auto later : {15min, 10min}) {
        ASSERT_TRUE(earlier.operations.start_countdown(600, PowerAction::restart));
        TimerRig& rig = restart_at(timer_rig_start() + later);
        EXPECT_FALSE(rig.operations.restore_timer());
        EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
        EXPECT_EQ(rig.timer.snapshot(), TimerState{});
        EXPECT_TRUE(rig.keep_awake.calls().empty());
    }
}

TEST_F(RestoreTest, ClockTimeComesBackForItsNextOccurrence) {
    earlier.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(earlier.schedule_file.save(clock_time_schedule("07:30")));
    const auto saved = read_whole_file(earlier.schedule_path());

    struct Case {
        Instant start;
        const char* target;
        std::uint64_t seconds;
    };
    // At 06:00 the next 07:30 is 90 minutes away, 5400 seconds; at 08:00 it is tomorrow's, 23.5
    // hours or 84'600 seconds. Both starts use the one saved file, which works because restoring
    // does not change it.
    for (const Case& c : {Case{utc_instant(2025, 3, 2, 3), "2025-03-02T07:30:00+03:00", 5400},      // 06:00
                          Case{utc_instant(2025, 3, 2, 5), "2025-03-03T07:30:00+03:00", 84'600}}) { // 08:00
        TimerRig& rig = restart_at(c.start);
        std::optional<TimerState> restored = rig.operations.restore_timer();
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->status, TimerStatus::running);
        EXPECT_EQ(restored->mode, TimerMode::specific_time);
        EXPECT_EQ(restored->action, PowerAction::restart);
        EXPECT_EQ(target_text(*restored), c.target);
        EXPECT_EQ(restored->remaining_seconds, c.seconds);
        // Unlike a countdown, a clock time takes the new wait as its initial_seconds, not the
        // saved 86'400.
        EXPECT_EQ(restored->initial_seconds, c.seconds);
        EXPECT_EQ(restored->human_readable_target, "07:30 AM");
        EXPECT_EQ(rig.engine().target_time_str, "07:30");
        EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"hold"});
        // ASSERT, since the next line indexes the first registration. The restored clock time is
        // registered with the scheduler again, unlike a countdown.
        ASSERT_EQ(rig.scheduler.registrations().size(), 1u);
        EXPECT_EQ(format_rfc3339(rig.scheduler.registrations()[0].target), c.target);
        EXPECT_EQ(read_whole_file(rig.schedule_path()), saved);
    }
}

TEST_F(RestoreTest, ClockTimeWithoutItsTextIsMidnight) {
    ASSERT_TRUE(earlier.schedule_file.save(clock_time_schedule(std::nullopt)));
    // It is 06:00 local on 2 March, so that day's midnight has passed and the next is 3 March.
    TimerRig& rig = restart_at(utc_instant(2025, 3, 2, 3));
    std::optional<TimerState> restored = rig.operations.restore_timer();
    ASSERT_TRUE(restored);
    EXPECT_EQ(target_text(*restored), "2025-03-03T00:00:00+03:00");
    EXPECT_EQ(rig.engine().target_time_str, "00:00");
}

// A saved one-off moment that has passed is over: the file is deleted and nothing is restored, so the action
// is not carried out again at this start (nor at any later one).
TEST_F(RestoreTest, PassedOneOffMomentIsDeletedNotCarriedOut) {
    earlier.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(earlier.schedule_file.save(clock_time_schedule("2025-03-01T22:00:00+03:00")));

    TimerRig& rig = restart_at(utc_instant(2025, 3, 2, 5));
    EXPECT_FALSE(rig.operations.restore_timer());
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
    EXPECT_TRUE(rig.keep_awake.calls().empty());
    EXPECT_TRUE(rig.scheduler.calls().empty());
    // A timer restored by mistake would already be due and would fire within these seconds.
    rig.tick(5);
    EXPECT_TRUE(rig.power.calls().empty());
    EXPECT_TRUE(rig.events.emitted().empty());
}

TEST_F(RestoreTest, FutureOneOffMomentIsRestored) {
    ASSERT_TRUE(earlier.schedule_file.save(clock_time_schedule("2025-03-01T22:00:00+03:00")));
    TimerRig& rig = restart_at(timer_rig_start());
    std::optional<TimerState> restored = rig.operations.restore_timer();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->remaining_seconds, 30u);
    EXPECT_EQ(target_text(*restored), "2025-03-01T22:00:00+03:00");
}

// The whole fault, end to end: a timer for one moment completes, and later starts of the program (autostart
// on, a shutdown action) must not shut the computer down again. A time of day, by contrast, stays daily.
TEST_F(RestoreTest, OneOffMomentRunsOnceAcrossRestartsWhileATimeOfDayStaysDaily) {
    ASSERT_TRUE(earlier.operations.start_specific_time("2025-03-01T21:59:40+03:00", PowerAction::shutdown));
    earlier.tick(10);
    ASSERT_EQ(earlier.power.calls().size(), 1u);
    for (auto later : {1h, 24h, 48h}) {
        TimerRig& rig = restart_at(timer_rig_start() + later);
        EXPECT_FALSE(rig.operations.restore_timer());
        rig.tick(3);
        EXPECT_TRUE(rig.power.calls().empty());
    }

    // The earlier rig's clock now stands at 21:59:40, hence 20 ticks to 22:00. Its power calls add
    // up, so the second shutdown makes 2.
    ASSERT_TRUE(earlier.operations.start_specific_time("22:00", PowerAction::shutdown));
    earlier.tick(20);
    ASSERT_EQ(earlier.power.calls().size(), 2u);
    TimerRig& next_day = restart_at(timer_rig_start() + 24h);
    std::optional<TimerState> restored = next_day.operations.restore_timer();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->remaining_seconds, 30u);
    next_day.tick(30);
    EXPECT_EQ(next_day.power.calls().size(), 1u);
    // After the completion on 2 March the file names the next day's occurrence, ready for another
    // start.
    EXPECT_EQ(next_day.schedule_file.read()->target_timestamp, "2025-03-03T22:00:00+03:00");
}

// A restart brings back what the user did last, never an earlier state of the timer: a postponed timer
// comes back with its new end, a paused one not at all (the file has no paused state), a resumed one with
// the end it got at the resume, and a timer replaced by an idle timer not at all.
TEST_F(RestoreTest, RestartBringsBackTheTimerAsTheUserLeftIt) {
    struct Case {
        const char* name;
        std::function<void(TimerRig&)> steps; // run by the earlier program, starting at 21:59:30
        // Counted from the rig's start, not from the end of the steps, so it must cover the time
        // the steps use: 100 s + 1 h in the resume case, with the restart at 1 h + 2 min.
        std::chrono::seconds restart_after;
        std::optional<const char*> restored_target; // nothing: no timer comes back
    };
    const std::vector<Case> cases{
        {"countdown postponed",
         [](TimerRig& run) {
             ASSERT_TRUE(run.operations.start_countdown(600, PowerAction::shutdown));
             // Postponing adds to the end: 21:59:30 plus 600 and 1200 seconds is 22:29:30.
             ASSERT_TRUE(run.operations.postpone(1200));
         },
         1s, "2025-03-01T22:29:30+03:00"},
        {"countdown postponed, then paused",
         [](TimerRig& run) {
             ASSERT_TRUE(run.operations.start_countdown(600, PowerAction::shutdown));
             ASSERT_TRUE(run.operations.postpone(1200));
             run.operations.pause();
         },
         1s, std::nullopt},
        {"countdown paused, then postponed",
         [](TimerRig& run) {
             ASSERT_TRUE(run.operations.start_countdown(600, PowerAction::shutdown));
             run.operations.pause();
             // Postponing a paused timer succeeds but must not bring its file back.
             ASSERT_TRUE(run.operations.postpone(1200));
         },
         1s, std::nullopt},
        {"countdown paused for an hour, then resumed",
         [](TimerRig& run) {
             ASSERT_TRUE(run.operations.start_countdown(600, PowerAction::shutdown));
             run.tick(100);
             run.operations.pause();
             run.clock.advance(1h);
             // 100 of the 600 seconds are used up. The resume at 23:01:10 has 500 left to run, so
             // the end is 23:09:30, not the first 22:09:30.
             ASSERT_TRUE(run.operations.resume());
         },
         1h + 2min, "2025-03-01T23:09:30+03:00"},
        {"clock time postponed past its time",
         [](TimerRig& run) {
             ASSERT_TRUE(run.operations.start_specific_time("22:00", PowerAction::shutdown));
             // The restart comes at 21:59:50, before 22:00; a restore that went by the original
             // time of day would give 22:00:00 and lose the 600 seconds.
             ASSERT_TRUE(run.operations.postpone(600));
         },
         20s, "2025-03-01T22:10:00+03:00"},
        {"clock time paused",
         [](TimerRig& run) {
             ASSERT_TRUE(run.operations.start_specific_time("22:00", PowerAction::shutdown));
             run.operations.pause();
         },
         10s, std::nullopt},
        {"countdown replaced by an idle timer",
         [](TimerRig& run) {
             ASSERT_TRUE(run.operations.start_countdown(600, PowerAction::shutdown));
             ASSERT_TRUE(run.operations.start_idle_timer(1200, PowerAction::lock));
         },
         1s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig of its own for each case, so no file or timer carries over from the one before.
        TimerRig run;
        run.store_settings(TimerRig::settings_with(false, true));
        // A failed ASSERT in a lambda only returns from that lambda; the loop still goes on with
        // the restart, so later failures of the same case may be mere consequences.
        c.steps(run);
        TimerRig later(run.data.dir(), run.zone, timer_rig_start() + c.restart_after);
        std::optional<TimerState> restored = later.operations.restore_timer();
        if (!c.restored_target) {
            EXPECT_FALSE(restored);
            EXPECT_FALSE(std::filesystem::exists(later.schedule_path()));
            // Nothing fires, not even at the end the timer had before.
            later.tick(1800);
            // The latest former end, 600 + 1200 = 1800 seconds after the start, lies within the
            // 1800 ticks, which begin at second 1 in that case.
            EXPECT_TRUE(later.power.calls().empty());
            continue;
        }
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->status, TimerStatus::running);
        EXPECT_EQ(target_text(*restored), *c.restored_target);
        ASSERT_EQ(later.scheduler.registrations().size(),
                  restored->mode == TimerMode::specific_time ? 1u : 0u);
    }
}

TEST_F(RestoreTest, UnusableFileRestoresNothingAndStaysOnDisk) {
    // Unlike a timer that has passed, a file that cannot be used is kept. Some cases fail while
    // the text is parsed, such as the missing initial_seconds; others, such as the idle mode,
    // parse and are turned down by the restore.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"no initial_seconds",
         R"({"mode":"countdown","action":"lock","target_timestamp":"2025-03-01T22:30:00+03:00"})"},
        {"idle mode", R"({"mode":"idle","action":"lock","initial_seconds":60})"},
        {"countdown without target",
         R"({"mode":"countdown","action":"lock","initial_seconds":60,"target_timestamp":null})"},
        {"countdown with a malformed target",
         R"({"mode":"countdown","action":"lock","initial_seconds":60,"target_timestamp":"22:30"})"},
        {"clock time with a malformed text",
         R"({"mode":"specific_time","action":"lock","initial_seconds":60,"target_time_str":"22.30"})"},
        {"not JSON", "active"},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        write_raw(earlier, text);
        TimerRig& rig = restart_at(timer_rig_start());
        EXPECT_FALSE(rig.operations.restore_timer());
        EXPECT_EQ(rig.timer.snapshot(), TimerState{});
        EXPECT_EQ(read_whole_file(rig.schedule_path()), text);
        EXPECT_TRUE(rig.keep_awake.calls().empty());
    }
    TimerRig& rig = restart_at(timer_rig_start());
    std::filesystem::remove(rig.schedule_path());
    EXPECT_FALSE(rig.operations.restore_timer());
}

TEST_F(RestoreTest, SwitchedOffRestoreLeavesTheFileAlone) {
    AppSettings settings;
    settings.restore_timer_on_startup = false;
    earlier.store_settings(settings);
    ASSERT_TRUE(earlier.operations.start_countdown(60, PowerAction::lock));
    const auto saved = read_whole_file(earlier.schedule_path());
    // The 60-second countdown still has time left at the first start and is over at the second. A
    // passed timer's file would otherwise be deleted, so the switch has to take effect before
    // that.
    for (std::chrono::seconds later : {10s, std::chrono::seconds{1h}}) {
        TimerRig& rig = restart_at(timer_rig_start() + later);
        EXPECT_FALSE(rig.operations.restore_timer());
        EXPECT_EQ(read_whole_file(rig.schedule_path()), saved);
    }
}

TEST(RestoreDaylightSaving, SkippedClockTimeRestoresNothing) {
    TimerRig rig(std::nullopt, new_york_2025_zone(), utc_instant(2025, 3, 9, 5)); // midnight, 9 March
    ASSERT_TRUE(rig.schedule_file.save(clock_time_schedule("02:30")));
    const auto saved = read_whole_file(rig.schedule_path());
    // 02:30 does not exist on 9 March, so no target can be computed; the file is kept like an
    // unusable one, not deleted like a passed one.
    EXPECT_FALSE(rig.operations.restore_timer());
    EXPECT_EQ(read_whole_file(rig.schedule_path()), saved);
}

// Started again in the last hour of 2 November (a 25-hour day), a daily midnight timer comes back for the
// coming midnight, never for a moment that has passed, which would carry out its action on the first pass
// after every start.
TEST(RestoreDaylightSaving, ClockTimeInTheLastHourOfTheLongDayRunsToAFutureMoment) {
    TimerRig rig(std::nullopt, new_york_2025_zone(), utc_instant(2025, 11, 3, 4, 30)); // 23:30 EST
    ASSERT_TRUE(rig.schedule_file.save(clock_time_schedule("00:00")));
    std::optional<TimerState> restored = rig.operations.restore_timer();
    ASSERT_TRUE(restored);
    // Midnight of 2 November was 04:00 UTC; 86,400 seconds later is 23:00 EST on the same date,
    // already passed at 23:30. The coming midnight is 05:00 UTC, 30 minutes ahead.
    EXPECT_EQ(target_text(*restored), "2025-11-03T00:00:00-05:00");
    EXPECT_EQ(restored->remaining_seconds, 30u * 60);
    rig.tick();
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::running);
    EXPECT_TRUE(rig.power.calls().empty());
}

} // namespace
} // namespace velmora
