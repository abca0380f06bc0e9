/*
 * Pins down the exact JSON text and plain record produced from a timer engine, along with the
 * spelling of its enum names. The snapshot tests fill in engine fields by hand, without a clock or
 * ticks, and then compare the result of take_snapshot, or the whole string after to_json and
 * to_compact_json. The name tests take enum values to text and back, then give the parsers near
 * misses.
 */
#include "fakes/fake_clock.h"
#include "timer/timer_engine.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::utc_instant;

// Callers compare the full string, so a change in key order, spacing or null handling fails here
// even when the JSON would mean the same.
std::string snapshot_text(const TimerEngine& engine) {
    return to_compact_json(to_json(take_snapshot(engine)));
}

// A default engine still writes all its keys: absent values appear as null instead of being left
// out.
TEST(TimerSnapshot, FreshTimer) {
    EXPECT_EQ(
        snapshot_text(TimerEngine{}),
        R"({"status":"idle","mode":"countdown","action":"shutdown","remaining_seconds":0,"initial_seconds":0,)"
        R"("target_timestamp":null,"human_readable_target":null,"current_idle_seconds":null})");
}

TEST(TimerSnapshot, RunningIdleTimerShowsIdleSecondsAndNoTarget) {
    TimerEngine engine;
    engine.status = TimerStatus::running;
    engine.mode = TimerMode::idle;
    engine.action = PowerAction::sleep;
    // The figures agree with each other: a threshold of 1200 less 300 idle seconds leaves 900. The
    // threshold has no key of its own in the expected text.
    engine.idle_threshold_seconds = 1200;
    engine.current_idle_seconds = 300;
    engine.remaining_seconds = 900;
    engine.initial_seconds = 1200;
    engine.human_readable_target = "On Idle (20 mins)";
    // Set to a non-zero value although the expected text has no such key, so a snapshot that began
    // to write it would fail.
    engine.elapsed_ticks = 7;
    // The middle piece needs the json delimiter because "(20 mins)" is followed by a quote, and
    // that pair would end a plain raw string early.
    EXPECT_EQ(
        snapshot_text(engine),
        R"({"status":"running","mode":"idle","action":"sleep","remaining_seconds":900,)"
        R"json("initial_seconds":1200,"target_timestamp":null,"human_readable_target":"On Idle (20 mins)",)json"
        R"("current_idle_seconds":300})");

    // Zero idle seconds are still a number, not null.
    engine.current_idle_seconds = 0;
    EXPECT_EQ(take_snapshot(engine).current_idle_seconds, std::optional<std::uint64_t>{0});
}

// A countdown left with a stale idle measurement (from an earlier idle timer) still reports null.
TEST(TimerSnapshot, CountdownHidesIdleSecondsAndWritesTarget) {
    TimerEngine engine;
    engine.status = TimerStatus::running;
    engine.mode = TimerMode::countdown;
    engine.action = PowerAction::turn_off_display;
    engine.remaining_seconds = 1800;
    engine.initial_seconds = 1800;
    engine.current_idle_seconds = 42;
    // The instant is in UTC and the offset is 3 hours, so 19:30:00.250 must be written as local
    // time 22:30:00.250+03:00, keeping the milliseconds.
    engine.target = LocalDateTime{utc_instant(2025, 3, 1, 19, 30, 0, 250'000'000), 3h};
    engine.human_readable_target = "10:30 PM";
    engine.target_time_str = "22:30";
    EXPECT_EQ(
        snapshot_text(engine),
        R"({"status":"running","mode":"countdown","action":"turn_off_display","remaining_seconds":1800,)"
        R"("initial_seconds":1800,"target_timestamp":"2025-03-01T22:30:00.250+03:00",)"
        R"("human_readable_target":"10:30 PM","current_idle_seconds":null})");

    // The stale 42 is still in the engine, so this shows that clock-time mode hides it just as
    // countdown does.
    engine.mode = TimerMode::specific_time;
    EXPECT_FALSE(take_snapshot(engine).current_idle_seconds);
}

TEST(TimerSnapshot, SnapshotCopiesTheRecord) {
    TimerEngine engine;
    engine.status = TimerStatus::paused;
    engine.mode = TimerMode::specific_time;
    engine.action = PowerAction::hibernate;
    engine.remaining_seconds = 17;
    engine.initial_seconds = 86'400;
    engine.human_readable_target = "07:05 AM";

    // Fields not assigned here keep their defaults, matching an engine that has no target and no
    // idle measurement.
    TimerState expected;
    expected.status = TimerStatus::paused;
    expected.mode = TimerMode::specific_time;
    expected.action = PowerAction::hibernate;
    expected.remaining_seconds = 17;
    expected.initial_seconds = 86'400;
    expected.human_readable_target = "07:05 AM";
    EXPECT_EQ(take_snapshot(engine), expected);

    SharedTimer timer;
    {
        // The guard's block ends before snapshot() is called, so this thread no longer holds the
        // lock if snapshot() takes it too.
        std::lock_guard guard(timer.lock());
        timer.engine() = engine;
    }
    EXPECT_EQ(timer.snapshot(), expected);
}

TEST(TimerSnapshot, LargestCountsAreWrittenExactly) {
    // This value is above 2^53, so a writer that went through a double would round it and print
    // different digits.
    TimerState state;
    state.remaining_seconds = UINT64_MAX;
    state.initial_seconds = UINT64_MAX;
    state.mode = TimerMode::idle;
    state.current_idle_seconds = UINT64_MAX;
    auto text = to_compact_json(to_json(state));
    EXPECT_NE(
        text.find(R"("remaining_seconds":18446744073709551615,"initial_seconds":18446744073709551615,)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("current_idle_seconds":18446744073709551615})"), std::string::npos) << text;
}

TEST(TimerNames, StatusModeAndActionNamesRoundTrip) {
    const std::pair<TimerStatus, const char*> statuses[] = {{TimerStatus::idle, "idle"},
                                                            {TimerStatus::running, "running"},
                                                            {TimerStatus::paused, "paused"},
                                                            {TimerStatus::completed, "completed"}};
    for (auto [status, name] : statuses) {
        EXPECT_EQ(json_name(status), name);
        EXPECT_EQ(parse_timer_status(name), status) << name;
    }

    const std::pair<TimerMode, const char*> modes[] = {{TimerMode::countdown, "countdown"},
                                                       {TimerMode::specific_time, "specific_time"},
                                                       {TimerMode::idle, "idle"}};
    for (auto [mode, name] : modes) {
        EXPECT_EQ(json_name(mode), name);
        EXPECT_EQ(parse_timer_mode(name), mode) << name;
    }

    struct ActionNames {
        PowerAction action;
        const char* json;
        // A second spelling that is only written: parse_power_action accepts the json form and
        // refuses names such as "SignOut".
        const char* variant;
    };
    const ActionNames actions[] = {
        {PowerAction::shutdown, "shutdown", "Shutdown"},
        {PowerAction::restart, "restart", "Restart"},
        {PowerAction::sleep, "sleep", "Sleep"},
        {PowerAction::hibernate, "hibernate", "Hibernate"},
        {PowerAction::lock, "lock", "Lock"},
        {PowerAction::sign_out, "sign_out", "SignOut"},
        {PowerAction::turn_off_display, "turn_off_display", "TurnOffDisplay"},
    };
    // This has to stop the test on a mismatch, since the loop indexes all_power_actions by this
    // table's size. Rows must also follow that list's order.
    ASSERT_EQ(std::size(actions), all_power_actions.size());
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        const auto& a = actions[i];
        EXPECT_EQ(all_power_actions[i], a.action) << a.json;
        EXPECT_EQ(json_name(a.action), a.json);
        EXPECT_EQ(variant_name(a.action), a.variant);
        EXPECT_EQ(parse_power_action(a.json), a.action) << a.json;
    }
}

TEST(TimerNames, ParsersAreExactAndCaseSensitive) {
    // "specific_time" is a valid mode but not a status, and the padded "idle" entries show that
    // spaces are not trimmed.
    for (const char* name : {"Idle", "RUNNING", "", " idle", "idle ", "complete", "specific_time"})
        EXPECT_FALSE(parse_timer_status(name)) << '"' << name << '"';
    for (const char* name : {"Countdown", "specific-time", "specificTime", "SpecificTime", "running", ""})
        EXPECT_FALSE(parse_timer_mode(name)) << '"' << name << '"';
    // "turn_off" rules out prefix matching, and the trailing newline must not be ignored.
    for (const char* name : {"Shutdown", "SHUTDOWN", "SignOut", "sign-out", "signout", "TurnOffDisplay",
                             "turn_off", "", "shutdown\n"})
        EXPECT_FALSE(parse_power_action(name)) << '"' << name << '"';
}

} // namespace
} // namespace velmora
