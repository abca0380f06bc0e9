#include "core/atomic_file.h"
#include "fakes/timer_rig.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeConsole;
using testing::FakePowerActions;
using testing::new_york_2025_zone;
using testing::ShownNotification;
using testing::timer_lock_is_held;
using testing::TimerRig;
using testing::utc_instant;

using Emitted = testing::FakeEventSink::Emitted;

std::string tick_payload(const char* status, std::uint64_t remaining) {
    return R"({"status":")" + std::string(status) +
           R"(","mode":"countdown","action":"shutdown","remaining_seconds":)" + std::to_string(remaining) +
           R"(,"initial_seconds":5,"target_timestamp":"2025-03-01T21:59:35+03:00",)"
           R"("human_readable_target":"09:59 PM","current_idle_seconds":null})";
}

class TimerWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings settings = TimerRig::settings_with(true, true);
        settings.forced_shutdown = true;
        rig.store_settings(settings);
    }

    TimerRig rig;
};

// A countdown of S seconds completes on the S-th pass: the last tick shows it completed with 0 seconds, then
// "timer-finished" names the action, and only then is the action carried out, with the timer's traces gone.
TEST_F(TimerWorkerTest, CountdownCompletesOnItsLastPassInTheFixedOrder) {
    ASSERT_TRUE(rig.operations.start_countdown(5, PowerAction::shutdown));
    rig.keep_awake.clear_calls();
    rig.scheduler.clear();

    struct AtAction {
        std::size_t events;
        std::size_t notifications;
        bool lock_held;
        std::optional<TimerStatus> status; // read only when the lock is free, or the probe would deadlock
        bool keep_awake_held;
        bool file_exists;
    };
    std::optional<AtAction> at_action;
    rig.power.on_perform([&] {
        const bool held = timer_lock_is_held(rig.timer);
        at_action = AtAction{rig.events.emitted().size(),
                             rig.notifications.requests().size(),
                             held,
                             held ? std::nullopt : std::optional(rig.timer.snapshot().status),
                             rig.keep_awake.held(),
                             std::filesystem::exists(rig.schedule_path())};
    });
    std::optional<bool> lock_held_at_deletion;
    rig.scheduler.on_call([&](const std::string&) { lock_held_at_deletion = timer_lock_is_held(rig.timer); });

    rig.tick(4);
    EXPECT_TRUE(rig.power.calls().empty());
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::running);
    rig.tick();

    EXPECT_EQ(rig.events.emitted(), (std::vector<Emitted>{
                                        {"timer-tick", tick_payload("running", 4)},
                                        {"timer-tick", tick_payload("running", 3)},
                                        {"timer-tick", tick_payload("running", 2)},
                                        {"timer-tick", tick_payload("running", 1)},
                                        {"timer-tick", tick_payload("completed", 0)},
                                        {"timer-finished", R"("Shutdown")"},
                                    }));
    EXPECT_EQ(rig.power.calls(), (std::vector<FakePowerActions::Call>{{PowerAction::shutdown, true}}));
    ASSERT_TRUE(at_action);
    EXPECT_EQ(at_action->events, 6u);
    EXPECT_EQ(at_action->notifications, 1u);
    EXPECT_FALSE(at_action->lock_held);
    EXPECT_EQ(at_action->status, TimerStatus::completed);
    EXPECT_FALSE(at_action->keep_awake_held);
    EXPECT_FALSE(at_action->file_exists);

    EXPECT_EQ(rig.keep_awake.calls(), std::vector<std::string>{"release"});
    EXPECT_EQ(rig.scheduler.deletions(), std::vector<std::string>{"Velmora_Timer"});
    EXPECT_EQ(lock_held_at_deletion, true);
    EXPECT_EQ(rig.notifications.requests(),
              (std::vector<ShownNotification>{{"Velmora", "Timer completed! Executing: SHUT DOWN now..."}}));
    ASSERT_EQ(rig.tray.refreshes().size(), 5u);
    EXPECT_EQ(rig.tray.refreshes().back().status, TimerStatus::completed);
    EXPECT_EQ(rig.engine().elapsed_ticks, 5u);

    // A completed timer stays completed; later passes send nothing and act on nothing.
    rig.tick(3);
    EXPECT_EQ(rig.events.emitted().size(), 6u);
    EXPECT_EQ(rig.power.calls().size(), 1u);
    EXPECT_EQ(rig.tray.refreshes().size(), 5u);
}

TEST(TimerWorkerNotification, CompletionTextsFollowTheLanguageAndDryRun) {
    struct Case {
        const char* language;
        bool dry_run;
        ShownNotification shown;
    };
    const std::vector<Case> cases{
        {"en", false, {"Velmora", "Timer completed! Executing: LOCK now..."}},
        {"en", true, {"Velmora", "Timer completed! [Dry Run] Simulated: LOCK"}},
        {"ar", false, {"فيلمورا", "انتهى المؤقت! يجري الآن تنفيذ: قفل الشاشة..."}},
        {"ar", true, {"فيلمورا", "انتهى المؤقت! [وضع تجريبي] تم محاكاة: قفل الشاشة"}},
        // Any other language: Arabic title and template, English action name.
        {"fr", false, {"فيلمورا", "انتهى المؤقت! يجري الآن تنفيذ: LOCK..."}},
        {"fr", true, {"فيلمورا", "انتهى المؤقت! [وضع تجريبي] تم محاكاة: LOCK"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.dry_run ? " dry run" : ""));
        TimerRig rig;
        AppSettings settings = TimerRig::settings_with(false, false, c.language);
        settings.dry_run = c.dry_run;
        rig.store_settings(settings);
        ASSERT_TRUE(rig.operations.start_countdown(1, PowerAction::lock));
        rig.tick();
        EXPECT_EQ(rig.notifications.requests(), std::vector<ShownNotification>{c.shown});
        // In a dry run the action is only simulated: a line on standard output, nothing performed.
        if (c.dry_run) {
            EXPECT_TRUE(rig.power.calls().empty());
            EXPECT_EQ(rig.console.out_lines(),
                      std::vector<std::string>{"[Dry Run] Successfully simulated action: Lock"});
        } else {
            EXPECT_EQ(rig.power.calls().size(), 1u);
        }
        EXPECT_EQ(rig.events.payloads("timer-finished"), std::vector<std::string>{R"("Lock")"});
    }
}

TEST_F(TimerWorkerTest, ClockTimeIsSavedAgainForItsNextOccurrence) {
    ASSERT_TRUE(rig.operations.start_specific_time("22:00", PowerAction::lock));
    rig.tick(29);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::running);
    rig.tick();
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(rig.power.calls().size(), 1u);
    EXPECT_EQ(read_whole_file(rig.schedule_path()), "{\n"
                                                    "  \"mode\": \"specific_time\",\n"
                                                    "  \"action\": \"lock\",\n"
                                                    "  \"target_time_str\": \"22:00\",\n"
                                                    "  \"target_timestamp\": \"2025-03-02T22:00:00+03:00\",\n"
                                                    "  \"initial_seconds\": 86400,\n"
                                                    "  \"is_daily\": true,\n"
                                                    "  \"created_at\": \"2025-03-01T22:00:00+03:00\"\n"
                                                    "}");
    // The running program does not start it again for the next day.
    rig.tick(86'400 / 3600);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
}

// The timer completes when less than a second is left, so "now" at completion may lie a fraction of a
// second before the clock time: the next occurrence is the first one after the end that has just come, never
// that end itself. A postponed clock-time timer ends after its clock time; its next occurrence is tomorrow's.
TEST_F(TimerWorkerTest, ClockTimeCompletingBeforeItsSecondIsSavedForTomorrow) {
    struct Case {
        const char* name;
        std::chrono::milliseconds start_offset; // after 21:59:30
        std::uint64_t postpone;
        std::uint64_t passes;
    };
    for (const Case& c :
         {Case{"three quarters of a second early", 250ms, 0, 29}, Case{"postponed", 750ms, 600, 629}}) {
        SCOPED_TRACE(c.name);
        TimerRig run;
        run.clock.advance(c.start_offset);
        ASSERT_TRUE(run.operations.start_specific_time("22:00", PowerAction::lock));
        if (c.postpone) {
            ASSERT_TRUE(run.operations.postpone(c.postpone));
        }
        run.tick(c.passes - 1);
        ASSERT_EQ(run.timer.snapshot().status, TimerStatus::running);
        run.tick();
        ASSERT_EQ(run.timer.snapshot().status, TimerStatus::completed);
        EXPECT_LT(run.now().instant, run.engine().target->instant); // completed before its moment
        std::optional<ActiveSchedule> saved = run.schedule_file.read();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->target_timestamp, "2025-03-02T22:00:00+03:00");
        EXPECT_EQ(saved->initial_seconds, 86'400u);
    }
}

// A one-off moment has no next occurrence: its completion deletes the saved file instead of saving the
// passed moment again, which would carry out the action at every later start of the program.
TEST_F(TimerWorkerTest, OneOffMomentDeletesTheFileAtCompletion) {
    ASSERT_TRUE(rig.operations.start_specific_time("2025-03-01T21:59:35+03:00", PowerAction::shutdown));
    ASSERT_TRUE(std::filesystem::exists(rig.schedule_path()));
    rig.tick(5);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
    EXPECT_EQ(rig.power.calls().size(), 1u);
}

TEST_F(TimerWorkerTest, MomentInThePastCompletesOnTheNextPass) {
    ASSERT_TRUE(rig.operations.start_specific_time("2025-03-01T20:59:30+03:00", PowerAction::hibernate));
    rig.tick();
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(rig.events.payloads("timer-finished"), std::vector<std::string>{R"("Hibernate")"});
    EXPECT_EQ(rig.power.calls(), (std::vector<FakePowerActions::Call>{{PowerAction::hibernate, true}}));
}

// When the next occurrence cannot be computed (01:30 happens twice on that day), the timer still completes
// and its action still runs; only the saved file keeps its old content.
TEST(TimerWorkerDaylightSaving, FailedReArmKeepsTheOldFile) {
    TimerRig rig(std::nullopt, new_york_2025_zone(), utc_instant(2025, 11, 1, 6)); // 02:00 EDT on 1 November
    ASSERT_TRUE(rig.operations.start_specific_time("01:30", PowerAction::lock));
    EXPECT_EQ(rig.timer.snapshot().remaining_seconds, 84'600u);
    const auto file_before = read_whole_file(rig.schedule_path());

    rig.clock.set(utc_instant(2025, 11, 2, 5, 29, 59));
    rig.tick();
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(rig.power.calls().size(), 1u);
    EXPECT_EQ(read_whole_file(rig.schedule_path()), file_before);
}

// A midnight timer that completes at 23:00 EST on 2 November (86,400 seconds after midnight EDT) is saved
// for the coming midnight, never for the end that has just come: restored from that, it would fire again at
// once.
TEST(TimerWorkerDaylightSaving, ReArmOnTheLongDayIsAfterTheEndThatCame) {
    TimerRig rig(std::nullopt, new_york_2025_zone(), utc_instant(2025, 11, 2, 6, 30)); // 01:30 EST
    ASSERT_TRUE(rig.operations.start_specific_time("00:00", PowerAction::shutdown));
    const std::optional<LocalDateTime> end = rig.engine().target;
    ASSERT_TRUE(end);
    ASSERT_EQ(format_rfc3339(*end), "2025-11-02T23:00:00-05:00");

    rig.clock.set(end->instant);
    rig.worker.pass();
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    std::optional<ActiveSchedule> saved = rig.schedule_file.read();
    ASSERT_TRUE(saved && saved->target_timestamp);
    EXPECT_EQ(*saved->target_timestamp, "2025-11-03T00:00:00-05:00");
}

// The remaining time follows the wall clock: time spent asleep counts, and the first pass after waking
// completes the timer.
TEST_F(TimerWorkerTest, TargetPassedWhileAsleepCompletesOnTheFirstPass) {
    ASSERT_TRUE(rig.operations.start_countdown(3600, PowerAction::shutdown));
    rig.tick(10);
    rig.clock.advance(2h);
    rig.tick();
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(rig.power.calls().size(), 1u);
    EXPECT_EQ(rig.engine().elapsed_ticks, 11u);
}

// Countdowns and clock times measure toward their target moment on the wall clock (an idle timer follows the
// session's idle time instead). A jump of the wall clock moves the remaining time with it: a jump back adds
// time, a jump forward short of the target takes time away, a jump past the target completes the timer on
// that pass. None of them completes it before its moment, and nothing brings a completed timer back.
TEST_F(TimerWorkerTest, WallClockJumpsNeverCompleteACountdownEarlyOrTwice) {
    struct Case {
        const char* name;
        std::chrono::seconds jump;
        TimerStatus status_after;
        std::uint64_t remaining_after;
    };
    for (const Case& c : {Case{"back an hour", -1h, TimerStatus::running, 3590 + 3600 - 1},
                          Case{"forward half an hour", 30min, TimerStatus::running, 3590 - 1800 - 1},
                          Case{"forward past the target", 2h, TimerStatus::completed, 0}}) {
        SCOPED_TRACE(c.name);
        TimerRig run;
        ASSERT_TRUE(run.operations.start_countdown(3600, PowerAction::shutdown));
        const Instant target = run.engine().target->instant;
        run.tick(10);
        run.clock.advance(c.jump);
        run.tick();
        EXPECT_EQ(run.timer.snapshot().status, c.status_after);
        EXPECT_EQ(run.timer.snapshot().remaining_seconds, c.remaining_after);

        if (c.status_after == TimerStatus::running) {
            run.clock.set(target - 2s);
            run.tick();
            EXPECT_EQ(run.timer.snapshot().status, TimerStatus::running) << "a second before its moment";
            EXPECT_TRUE(run.power.calls().empty());
            run.tick();
        }
        EXPECT_EQ(run.timer.snapshot().status, TimerStatus::completed);
        EXPECT_EQ(run.power.calls().size(), 1u);

        // The clock set back before the target after completion brings nothing back.
        run.clock.advance(-3h);
        run.tick(5);
        EXPECT_EQ(run.timer.snapshot().status, TimerStatus::completed);
        EXPECT_EQ(run.power.calls().size(), 1u);
        EXPECT_EQ(run.events.payloads("timer-finished").size(), 1u);
    }
}

// A daily clock time across either daylight-saving change completes once, at its local time on the day of
// the change, and is saved for the same local time on the next day with that day's offset.
TEST(TimerWorkerDaylightSaving, DailyClockTimeCompletesOnceAtItsLocalTimeAcrossEitherChange) {
    struct Case {
        const char* name;
        Instant start;
        Instant target;
        std::uint64_t remaining_at_start;
        const char* saved_next;
    };
    for (const Case& c : {
             // 01:00 EST on 9 March to 22:00 EDT: 21 hours on the clock face, 20 elapsed.
             Case{"clocks go forward", utc_instant(2025, 3, 9, 6), utc_instant(2025, 3, 10, 2), 20 * 3600,
                  "2025-03-10T22:00:00-04:00"},
             // 00:30 EDT on 2 November to 22:00 EST: 21.5 hours on the clock face, 22.5 elapsed.
             Case{"clocks go back", utc_instant(2025, 11, 2, 4, 30), utc_instant(2025, 11, 3, 3),
                  22 * 3600 + 1800, "2025-11-03T22:00:00-05:00"},
         }) {
        SCOPED_TRACE(c.name);
        TimerRig run(std::nullopt, new_york_2025_zone(), c.start);
        ASSERT_TRUE(run.operations.start_specific_time("22:00", PowerAction::lock));
        EXPECT_EQ(run.timer.snapshot().remaining_seconds, c.remaining_at_start);

        run.clock.set(c.target - 2s);
        run.tick();
        EXPECT_EQ(run.timer.snapshot().status, TimerStatus::running);
        run.tick();
        EXPECT_EQ(run.timer.snapshot().status, TimerStatus::completed);
        EXPECT_EQ(run.power.calls(), (std::vector<FakePowerActions::Call>{{PowerAction::lock, false}}));
        std::optional<ActiveSchedule> saved = run.schedule_file.read();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->target_timestamp, c.saved_next);

        // The hour that repeats or goes missing later that night does not complete it again.
        run.clock.advance(26h);
        run.tick(3);
        EXPECT_EQ(run.power.calls().size(), 1u);
    }
}

TEST_F(TimerWorkerTest, PausedAndIdleTimersAreLeftAlone) {
    rig.tick(2);
    EXPECT_TRUE(rig.events.emitted().empty());

    ASSERT_TRUE(rig.operations.start_countdown(60, PowerAction::shutdown));
    rig.tick(3);
    rig.operations.pause();
    rig.events.clear();
    rig.tray.clear();
    rig.tick(120);
    EXPECT_TRUE(rig.events.emitted().empty());
    EXPECT_TRUE(rig.tray.refreshes().empty());
    EXPECT_EQ(rig.engine().elapsed_ticks, 3u);
    EXPECT_EQ(rig.engine().remaining_seconds, 57u);
    EXPECT_TRUE(rig.power.calls().empty());
    // The due-task check runs on every pass, whatever the timer does.
    EXPECT_EQ(rig.due_task_checks, 125);
}

TEST_F(TimerWorkerTest, IdleTimerFollowsInputAndCompletesAfterTheThreshold) {
    ActiveSchedule earlier;
    earlier.initial_seconds = 60;
    ASSERT_TRUE(rig.schedule_file.save(earlier));
    rig.idle.set(0);
    ASSERT_TRUE(rig.operations.start_idle_timer(600, PowerAction::sleep));

    auto pass_with_idle = [&](std::uint64_t idle) {
        rig.idle.set(idle);
        rig.tick();
        return rig.timer.snapshot();
    };
    EXPECT_EQ(pass_with_idle(100).remaining_seconds, 500u);
    // A key press raises the remaining time again, up to the full threshold.
    TimerState after_input = pass_with_idle(0);
    EXPECT_EQ(after_input.remaining_seconds, 600u);
    EXPECT_EQ(after_input.current_idle_seconds, 0u);
    EXPECT_EQ(pass_with_idle(599).status, TimerStatus::running);
    // A failed measurement counts as no idle time.
    rig.idle.set(std::nullopt);
    rig.tick();
    EXPECT_EQ(rig.timer.snapshot().remaining_seconds, 600u);

    TimerState done = pass_with_idle(600);
    EXPECT_EQ(done.status, TimerStatus::completed);
    EXPECT_EQ(done.remaining_seconds, 0u);
    EXPECT_EQ(rig.events.payloads("timer-finished"), std::vector<std::string>{R"("Sleep")"});
    // The idle timer's completion deletes a file left by an earlier countdown.
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
}

// Every failing side effect is ignored: the timer still completes, the events and the action still happen,
// and the next timer runs as usual.
TEST_F(TimerWorkerTest, FailingSideEffectsNeverStopTheWorker) {
    rig.scheduler.fail_delete_with("Access is denied.");
    rig.notifications.fail_with("no notification service");
    rig.power.fail_with("Failed to shut down");
    ASSERT_TRUE(rig.operations.start_countdown(2, PowerAction::shutdown));
    std::filesystem::remove(rig.schedule_path());
    std::filesystem::create_directories(rig.schedule_path() / "occupied");
    rig.worker.set_tray(nullptr);

    rig.tick(2);
    EXPECT_EQ(rig.timer.snapshot().status, TimerStatus::completed);
    EXPECT_EQ(rig.events.payloads("timer-finished").size(), 1u);
    EXPECT_EQ(rig.power.calls().size(), 1u);
    EXPECT_EQ(rig.processes.detached_starts().size(), 1u); // the notification fallback
    EXPECT_TRUE(rig.tray.refreshes().empty());

    ASSERT_TRUE(rig.operations.start_countdown(1, PowerAction::restart));
    rig.tick();
    EXPECT_EQ(rig.events.payloads("timer-finished"),
              (std::vector<std::string>{R"("Shutdown")", R"("Restart")"}));
    EXPECT_EQ(rig.power.calls().size(), 2u);
}

} // namespace
} // namespace velmora
