/*
 * Checks the timer's state changes (start, pause, resume, postpone, cancel) together with their
 * side effects: holding the computer awake, an entry with the system scheduler that mirrors the
 * timer's end, and a saved schedule file. The tests drive the operations on a rig of fakes with a
 * clock they move by hand, then compare the returned state, the timer record, the recorded calls
 * and the file. Hooks in the fake scheduler look at the timer in the middle of an operation, which
 * pins the order of its steps and whether the timer's lock is held. Recordings add up until
 * cleared, so the preparation is cleared before the measured step.
 */
#include "core/atomic_file.h"
#include "fakes/timer_rig.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::new_york_2025_zone;
using testing::timer_lock_is_held;
using testing::TimerRig;
using testing::utc_instant;

// The largest length a caller can pass; adding anything to it would wrap round to a small number
// unless the code guards against that.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Comparing the whole JSON text also checks the field names, their order and which fields are
// null.
std::string text_of(const TimerState& state) {
    return to_compact_json(to_json(state));
}

// Keeps a missing target apart from a present one, and shows the UTC offset and any fraction of a
// second in the comparison.
std::optional<std::string> target_text(const TimerState& state) {
    return state.target ? std::optional(format_rfc3339(*state.target)) : std::nullopt;
}

class TimerOperationsTest : public ::testing::Test {
protected:
    // Unless a test moves it, the clock stands at 2025-03-01 21:59:30 with an offset of +03:00;
    // the expected times below are counted from there.
    TimerRig rig;
};

TEST_F(TimerOperationsTest, StartCountdownRunsSavesAndReportsTheIdleTime) {
    // The first flag asks for the computer to be kept awake, the second for the scheduler entry;
    // with both on, every side effect of a start can be seen.
    rig.store_settings(TimerRig::settings_with(true, true));
    rig.idle.set(42);
    Result<TimerState> state = rig.operations.start_countdown(1800, PowerAction::restart);
    ASSERT_TRUE(state) << state.error();
    // 21:59:30 plus 1800 seconds is 22:29:30, and the readable text drops the seconds. The idle
    // reading of 42 is reported although a countdown does not depend on it.
    EXPECT_EQ(text_of(*state),
              R"({"status":"running","mode":"countdown","action":"restart","remaining_seconds":1800,)"
              R"("initial_seconds":1800,"target_timestamp":"2025-03-01T22:29:30+03:00",)"
              R"("human_readable_target":"10:29 PM","current_idle_seconds":42})");

    // The record itself is a countdown: its snapshot reports no idle time.
    EXPECT_EQ(rig.timer.snapshot().current_idle_seconds, std::nullopt);
    EXPECT_EQ(rig.engine().elapsed_ticks, 0u);
    EXPECT_EQ(rig.engine().target_time_str, std::nullopt);

    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"hold"});
    ASSERT_EQ(rig.scheduler.registrations().size(), 1u);
    EXPECT_EQ(rig.scheduler.registrations()[0].action, PowerAction::restart);
    EXPECT_EQ(format_rfc3339(rig.scheduler.registrations()[0].target), "2025-03-01T22:29:30+03:00");
    EXPECT_FALSE(rig.scheduler.registrations()[0].forced);

    // The file is compared byte for byte, so its layout is fixed as well. created_at is the moment
    // of the start, 1800 seconds before the target, and a countdown has neither a typed time nor a
    // daily repeat.
    EXPECT_EQ(read_whole_file(rig.schedule_path()), "{\n"
                                                    "  \"mode\": \"countdown\",\n"
                                                    "  \"action\": \"restart\",\n"
                                                    "  \"target_time_str\": null,\n"
                                                    "  \"target_timestamp\": \"2025-03-01T22:29:30+03:00\",\n"
                                                    "  \"initial_seconds\": 1800,\n"
                                                    "  \"is_daily\": false,\n"
                                                    "  \"created_at\": \"2025-03-01T21:59:30+03:00\"\n"
                                                    "}");
}

TEST_F(TimerOperationsTest, StartCountdownKeepsTheSubSecondPartAndReplacesARunningTimer) {
    rig.store_settings(TimerRig::settings_with(false, false));
    // Moves the clock off the whole second, so that an end rounded to seconds would show:
    // 21:59:30.250 plus 60 seconds must keep the .250.
    rig.clock.advance(250ms);
    ASSERT_TRUE(rig.operations.start_idle_timer(600, PowerAction::lock).value().status ==
                TimerStatus::running);
    // Starting an idle timer deletes a scheduler entry even with the mirror off; without this the
    // check for no calls would see that deletion.
    rig.scheduler.clear();
    Result<TimerState> state = rig.operations.start_countdown(60, PowerAction::sleep);
    ASSERT_TRUE(state);
    EXPECT_EQ(target_text(*state), "2025-03-01T22:00:30.250+03:00");
    EXPECT_EQ(state->mode, TimerMode::countdown);
    EXPECT_EQ(state->action, PowerAction::sleep);
    // Without prevent_sleep and sync, neither keep-awake nor the mirror is asked.
    EXPECT_TRUE(rig.keep_awake.calls().empty());
    EXPECT_TRUE(rig.scheduler.calls().empty());
}

// Seconds beyond what a date-time can hold are refused, never wrapped; nothing else happens.
TEST_F(TimerOperationsTest, StartCountdownBeyondTheDateRangeIsRefused) {
    // A running timer gives the refusals something they could damage: a record, a file and a hold.
    ASSERT_TRUE(rig.operations.start_countdown(60, PowerAction::lock));
    const TimerState before = rig.timer.snapshot();
    const auto file_before = read_whole_file(rig.schedule_path());
    rig.keep_awake.clear_calls();
    // Three ways to be too long: the largest unsigned value, a number of seconds that still fits a
    // signed 64-bit integer when multiplied by 1000, and 2^40 seconds, nearly 35,000 years, where
    // the sum does not overflow at all but the date is out of range.
    for (std::uint64_t seconds : {largest, std::uint64_t{9'223'372'036'854'775}, std::uint64_t{1} << 40}) {
        Result<TimerState> refused = rig.operations.start_countdown(seconds, PowerAction::shutdown);
        ASSERT_FALSE(refused) << seconds;
        EXPECT_EQ(refused.error(), "The timer's end would lie beyond the supported date range");
    }
    EXPECT_EQ(rig.timer.snapshot(), before);
    EXPECT_EQ(read_whole_file(rig.schedule_path()), file_before);
    EXPECT_TRUE(rig.keep_awake.calls().empty());
}

TEST_F(TimerOperationsTest, StartCountdownRegistersTheMirrorBeforeTakingTheLock) {
    rig.store_settings(TimerRig::settings_with(true, true));
    // Both start empty, so a hook that never ran fails the comparisons below instead of passing
    // with a default value.
    std::optional<bool> lock_held;
    std::optional<TimerStatus> status_seen;
    rig.scheduler.on_call([&](const std::string&) {
        lock_held = timer_lock_is_held(rig.timer);
        // A snapshot needs the lock, so it is asked for only when the lock is free; otherwise the
        // test would hang instead of failing.
        if (!*lock_held)
            status_seen = rig.timer.snapshot().status;
    });
    ASSERT_TRUE(rig.operations.start_countdown(60, PowerAction::lock));
    EXPECT_EQ(lock_held, false);
    // The entry is registered while the record still shows the old state. Resuming and postponing
    // do it the other way round: they change the record first and register under the lock.
    EXPECT_EQ(status_seen, TimerStatus::idle);
}

TEST_F(TimerOperationsTest, StartSpecificTimeToday) {
    rig.store_settings(TimerRig::settings_with(true, true));
    Result<TimerState> state = rig.operations.start_specific_time("22:00", PowerAction::hibernate);
    ASSERT_TRUE(state) << state.error();
    // From 21:59:30 to 22:00:00 are 30 seconds. Unlike a started countdown, this state reports no
    // idle time.
    EXPECT_EQ(text_of(*state),
              R"({"status":"running","mode":"specific_time","action":"hibernate","remaining_seconds":30,)"
              R"("initial_seconds":30,"target_timestamp":"2025-03-01T22:00:00+03:00",)"
              R"("human_readable_target":"10:00 PM","current_idle_seconds":null})");
    EXPECT_EQ(rig.engine().target_time_str, "22:00");
    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"hold"});
    ASSERT_EQ(rig.scheduler.registrations().size(), 1u);
    EXPECT_EQ(format_rfc3339(rig.scheduler.registrations()[0].target), "2025-03-01T22:00:00+03:00");

    // A bare clock time comes round every day, so is_daily is true and the typed text is saved
    // next to the computed target.
    EXPECT_EQ(read_whole_file(rig.schedule_path()), "{\n"
                                                    "  \"mode\": \"specific_time\",\n"
                                                    "  \"action\": \"hibernate\",\n"
                                                    "  \"target_time_str\": \"22:00\",\n"
                                                    "  \"target_timestamp\": \"2025-03-01T22:00:00+03:00\",\n"
                                                    "  \"initial_seconds\": 30,\n"
                                                    "  \"is_daily\": true,\n"
                                                    "  \"created_at\": \"2025-03-01T21:59:30+03:00\"\n"
                                                    "}");
}

TEST_F(TimerOperationsTest, StartSpecificTimeAtOrAfterTheTimeIsTomorrow) {
    // 19:00 UTC is exactly 22:00 local time. A time equal to now counts as passed, so the target
    // is a full day, 86,400 seconds, ahead.
    rig.clock.set(utc_instant(2025, 3, 1, 19));
    Result<TimerState> state = rig.operations.start_specific_time("22:00", PowerAction::lock);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->remaining_seconds, 86'400u);
    EXPECT_EQ(target_text(*state), "2025-03-02T22:00:00+03:00");

    // A one-digit hour is accepted. The readable text is padded to two digits, while the typed
    // text is not touched.
    Result<TimerState> morning = rig.operations.start_specific_time("7:05", PowerAction::lock);
    ASSERT_TRUE(morning);
    EXPECT_EQ(target_text(*morning), "2025-03-02T07:05:00+03:00");
    EXPECT_EQ(morning->human_readable_target, "07:05 AM");
    EXPECT_EQ(rig.engine().target_time_str, "7:05"); // kept as typed
}

// A refused text changes nothing: no keep-awake, no mirror, no file, the running timer as it was.
TEST_F(TimerOperationsTest, StartSpecificTimeRefusalsLeaveEverythingAlone) {
    rig.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::restart));
    const TimerState before = rig.timer.snapshot();
    const auto file_before = read_whole_file(rig.schedule_path());
    rig.keep_awake.clear_calls();
    rig.scheduler.clear();

    // An hour out of range, a wrong separator and an empty text end in the same message.
    for (const char* text : {"24:00", "22.00", ""}) {
        Result<TimerState> refused = rig.operations.start_specific_time(text, PowerAction::shutdown);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error(), "Invalid time format. Expected 'HH:MM' or ISO format");
    }
    EXPECT_EQ(rig.timer.snapshot(), before);
    EXPECT_EQ(read_whole_file(rig.schedule_path()), file_before);
    EXPECT_TRUE(rig.keep_awake.calls().empty());
    EXPECT_TRUE(rig.scheduler.calls().empty());
}

// A clock time that does not exist on its day, or exists twice, names no single moment, so the
// start is refused rather than one being picked.
TEST(TimerOperationsDaylightSaving, SkippedAndRepeatedTimesAreRefused) {
    struct Case {
        Instant now;
        const char* text;
    };
    // Both clocks stand at midnight in New York. On 9 March the clocks jump from 2:00 to 3:00, so
    // 2:30 is missing; on 2 November they go back from 2:00 to 1:00, so 01:30 comes twice.
    for (const Case& c :
         {Case{utc_instant(2025, 3, 9, 5), "2:30"}, Case{utc_instant(2025, 11, 2, 4), "01:30"}}) {
        TimerRig rig(std::nullopt, new_york_2025_zone(), c.now);
        Result<TimerState> refused = rig.operations.start_specific_time(c.text, PowerAction::shutdown);
        ASSERT_FALSE(refused) << c.text;
        EXPECT_EQ(refused.error(), "Invalid local datetime");
        // Equal to a default state: the refusal came before anything was written to the record.
        EXPECT_EQ(rig.timer.snapshot(), TimerState{});
        EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
    }
}

TEST_F(TimerOperationsTest, StartSpecificTimeInThePastRunsWithNothingLeft) {
    // The moment lies an hour before the clock. A full date-time is taken as given, not moved to
    // the next day, and the remaining time stops at 0 instead of wrapping below it.
    Result<TimerState> state =
        rig.operations.start_specific_time("2025-03-01T20:59:30+03:00", PowerAction::lock);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, TimerStatus::running);
    EXPECT_EQ(state->remaining_seconds, 0u);
    EXPECT_EQ(target_text(*state), "2025-03-01T20:59:30+03:00");
    // A single moment is not a daily timer.
    std::optional<ActiveSchedule> saved = rig.schedule_file.read();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->target_time_str, "2025-03-01T20:59:30+03:00");
    EXPECT_FALSE(saved->is_daily);
}

// The countdown's mirror entry and saved file go: the entry would still fire at the countdown's end, and
// the file would bring the replaced countdown back at the next start.
TEST_F(TimerOperationsTest, StartIdleTimerDeletesTheReplacedTimersMirrorAndFile) {
    rig.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::restart));
    ASSERT_TRUE(std::filesystem::exists(rig.schedule_path()));
    // The countdown registered its own entry and took its own hold; only what the idle start does
    // may be counted.
    rig.scheduler.clear();
    rig.keep_awake.clear_calls();
    std::optional<bool> lock_held;
    std::optional<TimerMode> mode_seen;
    rig.scheduler.on_call([&](const std::string&) {
        lock_held = timer_lock_is_held(rig.timer);
        // The hook runs on the calling thread, which holds the lock: the record is read directly.
        mode_seen = rig.timer.engine().mode;
    });

    // Longer idle than the 1200-second threshold: the remaining time must stop at 0, not wrap, and
    // the timer still starts as running.
    rig.idle.set(1500);
    TimerState state = rig.operations.start_idle_timer(1200, PowerAction::sleep).value();
    // One of the raw strings needs its own delimiter, because the text "On Idle (20 mins)"
    // contains a closing bracket followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(
        text_of(state),
        R"({"status":"running","mode":"idle","action":"sleep","remaining_seconds":0,"initial_seconds":1200,)"
        R"json("target_timestamp":null,"human_readable_target":"On Idle (20 mins)",)json"
        R"("current_idle_seconds":1500})");
    EXPECT_EQ(rig.engine().idle_threshold_seconds, 1200u);
    EXPECT_EQ(rig.engine().target_time_str, std::nullopt);
    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"hold"});
    EXPECT_EQ(rig.scheduler.calls(), std::vector<std::string>{"delete_scheduled_task(Velmora_Timer)"});
    EXPECT_EQ(lock_held, true);
    EXPECT_EQ(mode_seen, TimerMode::idle); // deleted after the timer was changed
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));

    // The idle time is subtracted; the text follows the language. With the mirror switched off an entry
    // registered earlier is still deleted, as Cancel does.
    rig.scheduler.on_call(nullptr);
    rig.scheduler.clear();
    rig.store_settings(TimerRig::settings_with(false, false, "ar"));
    rig.idle.set(0);
    state = rig.operations.start_idle_timer(1500, PowerAction::sleep).value();
    // With no idle time yet, the whole threshold is left: 1500 - 0.
    EXPECT_EQ(state.remaining_seconds, 1500u);
    EXPECT_EQ(state.current_idle_seconds, 0u);
    EXPECT_EQ(state.human_readable_target, "عند الخمول (25 دقيقة)");
    EXPECT_EQ(rig.scheduler.deletions(), std::vector<std::string>{"Velmora_Timer"});
    EXPECT_TRUE(rig.scheduler.registrations().empty());
}

// Where the idle time cannot be read, an idle timer could never complete on a real reading: it is refused,
// and the running timer, its file and its mirror entry stay as they were.
TEST_F(TimerOperationsTest, StartIdleTimerWithoutAnIdleReadingIsRefusedAndChangesNothing) {
    rig.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::restart));
    const TimerState before = rig.timer.snapshot();
    const auto file_before = read_whole_file(rig.schedule_path());
    rig.keep_awake.clear_calls();
    rig.scheduler.clear();
    // No value means that the reading is unavailable, which differs from an idle time of 0. A
    // countdown carries on without a reading; an idle timer depends on it.
    rig.idle.set(std::nullopt);
    Result<TimerState> refused = rig.operations.start_idle_timer(600, PowerAction::shutdown);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Idle detection is not available on this desktop");
    EXPECT_EQ(rig.timer.snapshot(), before);
    EXPECT_EQ(read_whole_file(rig.schedule_path()), file_before);
    EXPECT_TRUE(rig.keep_awake.calls().empty());
    EXPECT_TRUE(rig.scheduler.calls().empty());
}

// A paused timer must never fire, so its mirror entry and its saved file go: the file has no paused state,
// and a restart would bring the timer back running.
TEST_F(TimerOperationsTest, PauseFreezesARunningTimerDeletesItsMirrorAndFileAndAlwaysReleases) {
    rig.store_settings(TimerRig::settings_with(true, true));
    // With no timer there is nothing to freeze and no entry to delete, yet the hold is released
    // all the same.
    TimerState idle_pause = rig.operations.pause();
    EXPECT_EQ(idle_pause, TimerState{});
    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"release"});
    EXPECT_TRUE(rig.scheduler.calls().empty());

    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::restart));
    // Each tick takes one second off the remaining time and moves the clock by one second, so 600
    // becomes 500.
    rig.tick(100);
    rig.scheduler.clear();
    rig.keep_awake.clear_calls();
    // Filled by the hook during the pause; left empty, they would show that the scheduler was
    // never called.
    std::optional<bool> lock_held;
    std::optional<TimerStatus> status_seen;
    rig.scheduler.on_call([&](const std::string&) {
        lock_held = timer_lock_is_held(rig.timer);
        status_seen = rig.timer.engine().status; // the calling thread holds the lock
    });

    TimerState paused = rig.operations.pause();
    EXPECT_EQ(paused.status, TimerStatus::paused);
    EXPECT_EQ(paused.remaining_seconds, 500u);
    // The target goes, since a paused timer has no fixed end, but the readable text of the old
    // end, 22:09:30, stays.
    EXPECT_EQ(paused.target, std::nullopt);
    EXPECT_EQ(paused.human_readable_target, "10:09 PM");
    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"release"});
    EXPECT_EQ(rig.scheduler.calls(), std::vector<std::string>{"delete_scheduled_task(Velmora_Timer)"});
    EXPECT_EQ(lock_held, true);
    // The record was already paused when the entry was deleted, and the lock was held throughout
    // that call, so no other thread could change the timer between the two.
    EXPECT_EQ(status_seen, TimerStatus::paused);
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));

    // Pausing again changes nothing and deletes nothing, but still releases.
    EXPECT_EQ(rig.operations.pause(), paused);
    // Counted since the last clear: one release from the first pause and one from the repeated
    // pause.
    EXPECT_EQ(rig.keep_awake.release_count(), 2u);
    EXPECT_EQ(rig.scheduler.calls().size(), 1u);
}

// The resumed timer ends the paused length from now; its mirror entry is registered (when the mirror is
// on) and its file saved for that new end, so that neither the entry nor a restart ends it before.
TEST_F(TimerOperationsTest, ResumeRunsThePausedLengthFromNowAndMirrorsTheNewEnd) {
    // One combination of settings and timer kind; the expected times are the same for all of them.
    struct Case {
        bool sync;
        bool forced;
        bool clock_time; // false: a countdown
    };
    // The forced setting is tried both ways with the mirror on, and the last row shows that it
    // causes no call while the mirror is off.
    for (const Case& c : {Case{true, false, false}, Case{true, true, true}, Case{false, true, false}}) {
        SCOPED_TRACE(std::string(c.sync ? "sync" : "no sync") + (c.forced ? ", forced" : "") +
                     (c.clock_time ? ", clock time" : ", countdown"));
        // A new rig for each pass puts the clock back to 21:59:30 and starts with empty recordings
        // and no file.
        TimerRig run;
        AppSettings settings = TimerRig::settings_with(true, c.sync);
        settings.forced_shutdown = c.forced;
        run.store_settings(settings);
        // The given moment is 600 seconds ahead, so both kinds of timer start with the same length
        // and can share the checks below.
        if (c.clock_time)
            ASSERT_TRUE(
                run.operations.start_specific_time("2025-03-01T22:09:30+03:00", PowerAction::restart));
        else
            ASSERT_TRUE(run.operations.start_countdown(600, PowerAction::restart));
        // 100 of the 600 seconds are used up, leaving 500. The hour that follows passes while
        // paused and must not be taken off.
        run.tick(100);
        run.operations.pause();
        run.clock.advance(3600s); // an hour paused
        run.keep_awake.clear_calls();
        run.scheduler.clear();
        ASSERT_FALSE(std::filesystem::exists(run.schedule_path()));
        std::optional<bool> lock_held;
        std::optional<TimerStatus> status_seen;
        run.scheduler.on_call([&](const std::string&) {
            lock_held = timer_lock_is_held(run.timer);
            status_seen = run.timer.engine().status; // the calling thread holds the lock
        });

        Result<TimerState> resumed = run.operations.resume();
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->status, TimerStatus::running);
        EXPECT_EQ(resumed->remaining_seconds, 500u);
        // The resume happens at 21:59:30 + 100 s + 1 h = 23:01:10, and 500 seconds later is
        // 23:09:30.
        EXPECT_EQ(target_text(*resumed), "2025-03-01T23:09:30+03:00");
        EXPECT_EQ(resumed->human_readable_target, "11:09 PM");
        EXPECT_EQ(run.keep_awake.calls(), std::vector<std::string>{"hold"});
        std::optional<ActiveSchedule> saved = run.schedule_file.read();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->mode, c.clock_time ? TimerMode::specific_time : TimerMode::countdown);
        EXPECT_EQ(saved->action, PowerAction::restart);
        // The typed text still names the original moment, while target_timestamp carries the moved
        // end; after a resume the two differ.
        EXPECT_EQ(saved->target_time_str,
                  c.clock_time ? std::optional<std::string>("2025-03-01T22:09:30+03:00") : std::nullopt);
        EXPECT_EQ(saved->target_timestamp, "2025-03-01T23:09:30+03:00");
        // The full length is kept, not the 500 seconds left, so the part already elapsed can still
        // be told from the two numbers.
        EXPECT_EQ(saved->initial_seconds, 600u);
        EXPECT_FALSE(saved->is_daily);
        EXPECT_EQ(saved->created_at, "2025-03-01T23:01:10+03:00");
        if (c.sync) {
            ASSERT_EQ(run.scheduler.registrations().size(), 1u);
            EXPECT_EQ(run.scheduler.registrations()[0].action, PowerAction::restart);
            EXPECT_EQ(format_rfc3339(run.scheduler.registrations()[0].target), "2025-03-01T23:09:30+03:00");
            EXPECT_EQ(run.scheduler.registrations()[0].forced, c.forced);
            // The change and the registration happen under one lock, and the record is running
            // again before the entry is made.
            EXPECT_EQ(lock_held, true);
            EXPECT_EQ(status_seen, TimerStatus::running);
        }
        // With the mirror off, a resume makes no scheduler call of any kind, not even a deletion.
        EXPECT_EQ(run.scheduler.calls().size(), c.sync ? 1u : 0u);

        // Resuming a running timer changes nothing, holds nothing and registers nothing.
        run.keep_awake.clear_calls();
        run.scheduler.clear();
        // The repeated resume succeeds and returns the same state, so the target is not worked out
        // anew.
        EXPECT_EQ(run.operations.resume().value(), *resumed);
        EXPECT_TRUE(run.keep_awake.calls().empty());
        EXPECT_TRUE(run.scheduler.calls().empty());
    }
}

// A start in the past leaves 0 seconds. Resuming it is not an error: the call succeeds, but the
// state it returns is still paused.
TEST_F(TimerOperationsTest, ResumeWithNothingLeftStaysPaused) {
    rig.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(rig.operations.start_specific_time("2025-03-01T20:00:00+03:00", PowerAction::lock));
    TimerState paused = rig.operations.pause();
    rig.keep_awake.clear_calls();
    rig.scheduler.clear();
    Result<TimerState> resumed = rig.operations.resume();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(*resumed, paused);
    EXPECT_EQ(resumed->status, TimerStatus::paused);
    EXPECT_TRUE(rig.keep_awake.calls().empty());
    EXPECT_TRUE(rig.scheduler.calls().empty());
}

// An idle timer has no end to mirror, even with the mirror switched on.
TEST_F(TimerOperationsTest, ResumeOfAnIdleTimerMeasuresTheIdleTimeAgainAndRegistersNothing) {
    rig.store_settings(TimerRig::settings_with(false, true));
    // The first reading would leave 500 seconds. It is changed during the pause to show that the
    // resume does not go on from there.
    rig.idle.set(100);
    ASSERT_TRUE(rig.operations.start_idle_timer(600, PowerAction::lock));
    rig.operations.pause();
    rig.scheduler.clear();
    rig.idle.set(250);
    Result<TimerState> resumed = rig.operations.resume();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->status, TimerStatus::running);
    EXPECT_EQ(resumed->current_idle_seconds, 250u);
    // 600 - 250, from the new reading and the threshold.
    EXPECT_EQ(resumed->remaining_seconds, 350u);
    EXPECT_EQ(resumed->target, std::nullopt);
    EXPECT_TRUE(rig.scheduler.calls().empty());
}

TEST_F(TimerOperationsTest, ResumeBeyondTheDateRangeIsRefused) {
    rig.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::lock));
    rig.operations.pause();
    // A paused timer has no target to move, so even this length is accepted and the sum stops at
    // the largest value. The date range matters only when the resume needs an end again.
    ASSERT_TRUE(rig.operations.postpone(largest));
    const TimerState paused = rig.timer.snapshot();
    EXPECT_EQ(paused.remaining_seconds, largest);
    rig.keep_awake.clear_calls();
    rig.scheduler.clear();

    Result<TimerState> refused = rig.operations.resume();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The timer's end would lie beyond the supported date range");
    // The refused resume leaves the timer paused with its remaining time, and it takes no hold.
    EXPECT_EQ(rig.timer.snapshot(), paused);
    EXPECT_TRUE(rig.keep_awake.calls().empty());
    EXPECT_TRUE(rig.scheduler.calls().empty());
}

// The saved file follows the new end too: restarted, the timer runs towards it, not towards the old one.
TEST_F(TimerOperationsTest, PostponeMovesARunningTimerRegistersTheMirrorUnderTheLockAndSavesIt) {
    rig.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(rig.operations.start_countdown(1800, PowerAction::restart));
    // Ten seconds in, the remaining and the initial time differ, so a mix-up between them would
    // show.
    rig.tick(10);
    rig.scheduler.clear();
    std::optional<bool> lock_held;
    rig.scheduler.on_call([&](const std::string&) { lock_held = timer_lock_is_held(rig.timer); });

    Result<TimerState> state = rig.operations.postpone(600);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, TimerStatus::running);
    // 1790 seconds were left and 600 are added; the initial length grows by the same amount, from
    // 1800 to 2400. The target moves from its old place, 22:29:30, to 22:39:30.
    EXPECT_EQ(state->remaining_seconds, 2390u);
    EXPECT_EQ(state->initial_seconds, 2400u);
    EXPECT_EQ(target_text(*state), "2025-03-01T22:39:30+03:00");
    EXPECT_EQ(state->human_readable_target, "10:39 PM");
    ASSERT_EQ(rig.scheduler.registrations().size(), 1u);
    EXPECT_EQ(format_rfc3339(rig.scheduler.registrations()[0].target), "2025-03-01T22:39:30+03:00");
    EXPECT_EQ(lock_held, true);
    // created_at is the moment of the postponement, ten seconds after the start, not that of the
    // original start.
    EXPECT_EQ(read_whole_file(rig.schedule_path()), "{\n"
                                                    "  \"mode\": \"countdown\",\n"
                                                    "  \"action\": \"restart\",\n"
                                                    "  \"target_time_str\": null,\n"
                                                    "  \"target_timestamp\": \"2025-03-01T22:39:30+03:00\",\n"
                                                    "  \"initial_seconds\": 2400,\n"
                                                    "  \"is_daily\": false,\n"
                                                    "  \"created_at\": \"2025-03-01T21:59:40+03:00\"\n"
                                                    "}");

    // A daily clock-time timer stays daily, with its text, when it is postponed.
    rig.clock.set(utc_instant(2025, 3, 1, 19, 30)); // 22:30
    // Replaces the countdown. From 22:30 to 23:00 are 1800 seconds, and the 900 added next give
    // 2700 and an end at 23:15.
    ASSERT_TRUE(rig.operations.start_specific_time("23:00", PowerAction::lock));
    ASSERT_TRUE(rig.operations.postpone(900));
    std::optional<ActiveSchedule> saved = rig.schedule_file.read();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->mode, TimerMode::specific_time);
    EXPECT_EQ(saved->target_time_str, "23:00");
    EXPECT_EQ(saved->target_timestamp, "2025-03-01T23:15:00+03:00");
    EXPECT_EQ(saved->initial_seconds, 2700u);
    EXPECT_TRUE(saved->is_daily);
}

// A paused timer grows in length only: no target, no entry and no file come out of a postponement.
TEST_F(TimerOperationsTest, PostponeOfAPausedTimerSaturates) {
    rig.store_settings(TimerRig::settings_with(false, true));
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::restart));
    rig.operations.pause();
    rig.scheduler.clear();

    Result<TimerState> state = rig.operations.postpone(1800);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, TimerStatus::paused);
    // No tick has passed, so remaining and initial time both go from 600 to 2400.
    EXPECT_EQ(state->remaining_seconds, 2400u);
    EXPECT_EQ(state->initial_seconds, 2400u);
    EXPECT_EQ(state->target, std::nullopt);
    EXPECT_TRUE(rig.scheduler.calls().empty());
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path())); // a paused timer is not saved

    // 2400 plus this amount is 2300 more than the type can hold; both sums must stop at the
    // largest value instead of wrapping to 2299.
    state = rig.operations.postpone(largest - 100);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->remaining_seconds, largest);
    EXPECT_EQ(state->initial_seconds, largest);
}

TEST_F(TimerOperationsTest, PostponeWhenNothingRunsStartsACountdownWithTheLastAction) {
    AppSettings settings = TimerRig::settings_with(false, false);
    settings.last_action = PowerAction::turn_off_display;
    rig.store_settings(settings);

    // An idle and a completed timer are treated alike: neither has an end to move, so a new
    // countdown of the given length starts.
    for (bool completed : {false, true}) {
        SCOPED_TRACE(completed ? "completed" : "idle");
        if (completed) {
            // Uses another action than last_action, so the check below can tell that the action
            // comes from the settings and not from the timer that has just completed.
            ASSERT_TRUE(rig.operations.start_countdown(1, PowerAction::lock));
            rig.tick();
            ASSERT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
        }
        Result<TimerState> state = rig.operations.postpone(600);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->status, TimerStatus::running);
        EXPECT_EQ(state->mode, TimerMode::countdown);
        EXPECT_EQ(state->action, PowerAction::turn_off_display);
        EXPECT_EQ(state->remaining_seconds, 600u);
        std::optional<ActiveSchedule> saved = rig.schedule_file.read();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->initial_seconds, 600u);
        EXPECT_EQ(saved->action, PowerAction::turn_off_display);
        // Ends this pass's countdown and deletes its file, so the next pass cannot read a file
        // left over from this one.
        rig.operations.cancel();
    }
}

TEST_F(TimerOperationsTest, PostponeBeyondTheDateRangeIsRefused) {
    rig.store_settings(TimerRig::settings_with(false, true));
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::lock));
    const TimerState before = rig.timer.snapshot();
    rig.scheduler.clear();
    // Unlike a paused timer, a running one has a target that must move, so the same length is
    // refused here and nothing changes.
    Result<TimerState> refused = rig.operations.postpone(largest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The timer's end would lie beyond the supported date range");
    EXPECT_EQ(rig.timer.snapshot(), before);
    EXPECT_TRUE(rig.scheduler.calls().empty());

    // With nothing running, the quick countdown is refused the same way.
    rig.operations.cancel();
    // The status stays idle: the refusal comes before the new countdown is written to the record.
    EXPECT_FALSE(rig.operations.postpone(largest));
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::idle);
}

// An idle timer ends on idle time, not at a moment: with the mirror on, postponing it must not register an
// entry that would carry out the action at that moment whether or not the user is idle; and it is never
// saved.
TEST_F(TimerOperationsTest, PostponeOfARunningIdleTimerGivesItATargetUntilTheNextTickButNoEntry) {
    rig.store_settings(TimerRig::settings_with(false, true));
    // 100 idle seconds leave 500 of the 600.
    rig.idle.set(100);
    ASSERT_TRUE(rig.operations.start_idle_timer(600, PowerAction::lock));
    rig.scheduler.clear();
    Result<TimerState> state = rig.operations.postpone(300);
    ASSERT_TRUE(state);
    // 500 + 300 are left, and the initial time becomes 600 + 300. The target is counted from now:
    // 21:59:30 plus 800 seconds is 22:12:50.
    EXPECT_EQ(state->remaining_seconds, 800u);
    EXPECT_EQ(state->initial_seconds, 900u);
    EXPECT_EQ(target_text(*state), "2025-03-01T22:12:50+03:00");
    EXPECT_EQ(state->human_readable_target, "10:12 PM");
    // The second postponement moves the target it now has; still no entry and no file.
    ASSERT_TRUE(rig.operations.postpone(60));
    // Each postponement of an idle timer asks for the entry to be deleted instead of registering
    // one, even though the timer has a target for the moment.
    EXPECT_EQ(rig.scheduler.calls(), (std::vector<std::string>{"delete_scheduled_task(Velmora_Timer)",
                                                               "delete_scheduled_task(Velmora_Timer)"}));
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));

    // The next tick recomputes the remaining time from the unchanged threshold.
    rig.idle.set(101);
    rig.tick();
    // 600 - 101: the tick works from the threshold, which the postponements did not change, so the
    // added 360 seconds are gone.
    EXPECT_EQ(rig.timer.snapshot().remaining_seconds, 499u);
}

TEST_F(TimerOperationsTest, CancelKeepsModeAndActionAndClearsEverythingElse) {
    rig.store_settings(TimerRig::settings_with(true, true));
    ASSERT_TRUE(rig.operations.start_specific_time("23:00", PowerAction::sign_out));
    // A few ticks make the counter non-zero, so that its reset can be seen.
    rig.tick(3);
    rig.keep_awake.clear_calls();
    rig.scheduler.clear();
    std::optional<bool> lock_held;
    rig.scheduler.on_call([&](const std::string&) { lock_held = timer_lock_is_held(rig.timer); });

    TimerState state = rig.operations.cancel();
    // The mode and the action outlive the cancel, so this state is not equal to a default one.
    EXPECT_EQ(text_of(state),
              R"({"status":"idle","mode":"specific_time","action":"sign_out","remaining_seconds":0,)"
              R"("initial_seconds":0,"target_timestamp":null,"human_readable_target":null,)"
              R"("current_idle_seconds":null})");
    // The record has fields that the JSON state does not show; they are checked directly, so that
    // nothing of the old timer carries over into the next.
    const TimerEngine engine = rig.engine();
    EXPECT_EQ(engine.elapsed_ticks, 0u);
    EXPECT_EQ(engine.target_time_str, std::nullopt);
    EXPECT_EQ(engine.idle_threshold_seconds, 0u);
    EXPECT_EQ(engine.current_idle_seconds, 0u);
    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"release"});
    EXPECT_EQ(rig.scheduler.deletions(), std::vector<std::string>{"Velmora_Timer"});
    EXPECT_EQ(lock_held, true);
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
}

TEST_F(TimerOperationsTest, CancelDeletesTheFileEvenWhenIdle) {
    // Written straight to the file, past the operations, so the timer itself knows of no schedule.
    ActiveSchedule leftover;
    leftover.initial_seconds = 60;
    ASSERT_TRUE(rig.schedule_file.save(leftover));
    TimerState state = rig.operations.cancel();
    EXPECT_EQ(state, TimerState{});
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
    // The entry is deleted too, although this timer never registered one: one left by an earlier
    // run would otherwise still fire.
    EXPECT_EQ(rig.scheduler.deletions(), std::vector<std::string>{"Velmora_Timer"});
}

// Failing side effects are ignored: the timer change stands and is reported as it is.
TEST_F(TimerOperationsTest, FailingSideEffectsNeverUndoTheChange) {
    rig.store_settings(TimerRig::settings_with(true, true));
    rig.scheduler.fail_register_with("Access is denied.");
    rig.scheduler.fail_delete_with("Access is denied.");
    // The starts below must cope without an idle reading; a countdown then reports 0 idle seconds.
    rig.idle.set(std::nullopt);
    // A folder in the file's place: every save, and the deletion, fails.
    std::filesystem::create_directories(rig.schedule_path() / "occupied");

    Result<TimerState> countdown = rig.operations.start_countdown(600, PowerAction::lock);
    ASSERT_TRUE(countdown);
    EXPECT_EQ(countdown->status, TimerStatus::running);
    EXPECT_EQ(countdown->current_idle_seconds, 0u);
    Result<TimerState> specific = rig.operations.start_specific_time("23:00", PowerAction::lock);
    ASSERT_TRUE(specific);
    // From 21:59:30 to 23:00:00 are 3630 seconds; the postponement adds 60.
    EXPECT_EQ(specific->remaining_seconds, 3630u);
    Result<TimerState> postponed = rig.operations.postpone(60);
    ASSERT_TRUE(postponed);
    EXPECT_EQ(postponed->remaining_seconds, 3690u);
    EXPECT_EQ(rig.operations.pause().status, TimerStatus::paused);
    Result<TimerState> resumed = rig.operations.resume();
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->status, TimerStatus::running);
    // No tick ran between the postponement, the pause and the resume, so the remaining time is
    // unchanged.
    EXPECT_EQ(resumed->remaining_seconds, 3690u);
    // A reading is needed from here on, since an idle start without one is refused rather than
    // carried out with a failed side effect.
    rig.idle.set(5);
    EXPECT_EQ(rig.operations.start_idle_timer(600, PowerAction::lock).value().status, TimerStatus::running);
    EXPECT_EQ(rig.operations.cancel().status, TimerStatus::idle);
    // Failed calls are recorded as well. The four registrations come from the two starts, the
    // postponement and the resume; the three deletions from the pause, the idle start and the
    // cancel.
    EXPECT_EQ(rig.scheduler.registrations().size(), 4u);
    EXPECT_EQ(rig.scheduler.deletions().size(), 3u);
    // The folder is still in place, which shows that the file could not have been written or
    // deleted at any step.
    EXPECT_TRUE(std::filesystem::is_directory(rig.schedule_path()));
}

// Through a whole life the mirror entry always stands for the running timer's current end, and no entry is
// left while the timer is paused or after it completed.
TEST_F(TimerOperationsTest, TheMirrorFollowsTheTimerThroughPauseResumePostponeAndCompletion) {
    rig.store_settings(TimerRig::settings_with(false, true));
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::shutdown));
    // Leaves 500 of the 600 seconds. The pause then lasts an hour, so the resumed timer ends at
    // 23:09:30 instead of 22:09:30.
    rig.tick(100);
    rig.operations.pause();
    rig.clock.advance(3600s);
    ASSERT_TRUE(rig.operations.resume());
    rig.tick(10);
    ASSERT_TRUE(rig.operations.postpone(60));
    // After the resume and 10 ticks 490 seconds are left, and 60 more make 550. 549 ticks stop one
    // second short, so the single tick after them must be the one that completes the timer.
    rig.tick(549);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::running);
    rig.tick();
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(format_rfc3339(rig.now()), "2025-03-01T23:10:30+03:00");

    // The postponement registers again without deleting first, and completion removes the entry so
    // that it cannot carry out the action a second time.
    EXPECT_EQ(rig.scheduler.calls(), (std::vector<std::string>{
                                         "register_timer_task(shutdown)",        // start
                                         "delete_scheduled_task(Velmora_Timer)", // pause
                                         "register_timer_task(shutdown)",        // resume
                                         "register_timer_task(shutdown)",        // postpone
                                         "delete_scheduled_task(Velmora_Timer)", // completion
                                     }));
    std::vector<std::string> targets;
    for (const testing::FakeScheduler::Registration& registration : rig.scheduler.registrations())
        targets.push_back(format_rfc3339(registration.target));
    // The ends after the start, the resume and the postponement; the last is the very moment at
    // which the timer completed.
    EXPECT_EQ(targets, (std::vector<std::string>{"2025-03-01T22:09:30+03:00", "2025-03-01T23:09:30+03:00",
                                                 "2025-03-01T23:10:30+03:00"}));
}

} // namespace
} // namespace velmora
