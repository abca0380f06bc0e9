#include "fakes/timer_rig.h"
#include "timer/timer_warning.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::TimerRig;

class TimerWarningTest : public ::testing::Test {
protected:
    void SetUp() override { rig.store_settings(TimerRig::settings_with(false, false)); }

    // The "timer-warning" payloads sent so far, in order.
    std::vector<std::string> warning_events() const { return rig.events.payloads("timer-warning"); }

    // Ticks until the warning shows, at most `limit` passes; the seconds it named.
    void tick_until_warned(int limit) {
        for (int i = 0; i < limit && !rig.notifications.showing(); ++i)
            rig.tick();
        ASSERT_TRUE(rig.notifications.showing()) << "no warning within " << limit << " passes";
    }

    TimerRig rig;
};

// A countdown and a clock-time timer each warn once, on the pass that first sees 60 seconds or less, with
// both buttons in the stored language, and the warning goes when the timer completes.
TEST_F(TimerWarningTest, WarnsOnceAtTheLineAndWithdrawsAtCompletion) {
    struct Case {
        const char* name;
        std::function<Result<TimerState>(TimerOperations&)> start;
        std::uint64_t passes_to_line;
    };
    const std::vector<Case> cases{
        {"countdown of 65 s",
         [](TimerOperations& operations) { return operations.start_countdown(65, PowerAction::shutdown); },
         5},
        {"clock time 90 s ahead",
         [](TimerOperations& operations) {
             return operations.start_specific_time("22:01", PowerAction::shutdown);
         },
         30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerRig run;
        run.store_settings(TimerRig::settings_with(false, false));
        ASSERT_TRUE(c.start(run.operations));

        run.tick(c.passes_to_line - 1);
        EXPECT_TRUE(run.notifications.warnings().empty()) << "no warning before the line";
        run.tick();
        ASSERT_EQ(run.notifications.warnings().size(), 1u);
        EXPECT_EQ(run.notifications.warnings()[0],
                  (WarningNotice{
                      "Velmora", "SHUT DOWN in 60 secs",
                      "SHUT DOWN in 60 secs\nTo postpone or cancel, use the tray icon or the Velmora window.",
                      "Postpone 10 min", "Cancel timer"}));
        EXPECT_EQ(run.events.payloads("timer-warning"), std::vector<std::string>{"60"});
        // The warning reaches the page before the tick that shows the same second.
        const auto emitted = run.events.emitted();
        ASSERT_GE(emitted.size(), 2u);
        EXPECT_EQ(emitted[emitted.size() - 2].first, "timer-warning");
        EXPECT_EQ(emitted.back().first, "timer-tick");

        run.tick(59);
        EXPECT_EQ(run.notifications.warnings().size(), 1u) << "one warning per run";
        EXPECT_TRUE(run.notifications.showing());
        run.tick();
        EXPECT_EQ(run.engine().status, TimerStatus::completed);
        EXPECT_FALSE(run.notifications.showing());
        EXPECT_EQ(run.notifications.withdrawals(), 1);
        EXPECT_EQ(run.events.payloads("timer-warning"), (std::vector<std::string>{"60", "null"}));
    }
}

TEST_F(TimerWarningTest, NoWarningForATimerStartedWithinTheLead) {
    for (std::uint64_t seconds : {30u, 60u}) {
        SCOPED_TRACE(seconds);
        TimerRig run;
        run.store_settings(TimerRig::settings_with(false, false));
        ASSERT_TRUE(run.operations.start_countdown(seconds, PowerAction::shutdown));
        run.tick(seconds);
        EXPECT_EQ(run.engine().status, TimerStatus::completed);
        EXPECT_TRUE(run.notifications.warnings().empty());
        EXPECT_EQ(run.notifications.withdrawals(), 0);
        EXPECT_TRUE(run.events.payloads("timer-warning").empty());
    }
}

// Whichever caller cancels, pauses or postpones the timer past the line, the warning goes with the change.
TEST_F(TimerWarningTest, WithdrawnWhenTheTimerStopsOrMovesPastTheLine) {
    struct Case {
        const char* name;
        std::function<void(TimerRig&)> change;
        TimerStatus status;
    };
    const std::vector<Case> cases{
        {"cancel through the commands", [](TimerRig& run) { run.commands.cancel_timer(); },
         TimerStatus::idle},
        {"cancel through the operations", [](TimerRig& run) { run.operations.cancel(); }, TimerStatus::idle},
        {"pause", [](TimerRig& run) { run.commands.pause_timer(); }, TimerStatus::paused},
        {"postpone by 10 min", [](TimerRig& run) { ASSERT_TRUE(run.operations.postpone(600)); },
         TimerStatus::running},
        {"a new timer within the lead",
         [](TimerRig& run) { ASSERT_TRUE(run.commands.start_countdown(30, PowerAction::restart)); },
         TimerStatus::running},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerRig run;
        run.store_settings(TimerRig::settings_with(false, false));
        ASSERT_TRUE(run.operations.start_countdown(65, PowerAction::shutdown));
        run.tick(5);
        ASSERT_TRUE(run.notifications.showing());

        c.change(run);
        EXPECT_EQ(run.engine().status, c.status);
        EXPECT_FALSE(run.notifications.showing());
        EXPECT_EQ(run.notifications.withdrawals(), 1);
        EXPECT_EQ(run.events.payloads("timer-warning"), (std::vector<std::string>{"60", "null"}));
        // Nothing comes back on the next passes while the timer is away from the line.
        run.tick(3);
        EXPECT_EQ(run.notifications.warnings().size(), 1u);
    }
}

// A postponed timer that comes to the line again warns again; a resumed one that was paused within the lead
// does not, since it already had its warning.
TEST_F(TimerWarningTest, PostponedTimerWarnsAgainAndResumedOneDoesNot) {
    ASSERT_TRUE(rig.operations.start_countdown(65, PowerAction::shutdown));
    tick_until_warned(10);
    ASSERT_TRUE(rig.operations.postpone(600));
    rig.tick(599);
    EXPECT_EQ(rig.notifications.warnings().size(), 1u);
    rig.tick();
    EXPECT_EQ(rig.notifications.warnings().size(), 2u);
    EXPECT_TRUE(rig.notifications.showing());

    rig.operations.pause();
    ASSERT_TRUE(rig.operations.resume());
    rig.tick(5);
    EXPECT_EQ(rig.notifications.warnings().size(), 2u);
    EXPECT_FALSE(rig.notifications.showing());
}

// A postponement that leaves the timer within the lead keeps the warning up.
TEST_F(TimerWarningTest, ShortPostponementWithinTheLeadKeepsTheWarning) {
    ASSERT_TRUE(rig.operations.start_countdown(65, PowerAction::shutdown));
    tick_until_warned(10);
    ASSERT_TRUE(rig.operations.postpone(0));
    EXPECT_TRUE(rig.notifications.showing());
    EXPECT_EQ(rig.notifications.withdrawals(), 0);
}

// An idle timer warns when the idle time comes within 60 s of its threshold, and the warning goes when input
// resets the idle time; the next approach warns again.
TEST_F(TimerWarningTest, IdleTimerWarnsNearItsThresholdAndWithdrawsOnInput) {
    rig.idle.set(0);
    ASSERT_TRUE(rig.operations.start_idle_timer(120, PowerAction::sleep));
    rig.idle.set(59);
    rig.tick();
    EXPECT_TRUE(rig.notifications.warnings().empty());
    rig.idle.set(60);
    rig.tick();
    ASSERT_EQ(rig.notifications.warnings().size(), 1u);
    EXPECT_EQ(rig.notifications.warnings()[0].body, "SLEEP in 60 secs");

    rig.idle.input();
    rig.tick();
    EXPECT_FALSE(rig.notifications.showing());
    EXPECT_EQ(rig.events.payloads("timer-warning"), (std::vector<std::string>{"60", "null"}));

    rig.idle.set(75);
    rig.tick();
    EXPECT_EQ(rig.notifications.warnings().size(), 2u);
    EXPECT_EQ(rig.notifications.warnings()[1].body, "SLEEP in 45 secs");
}

// Notifications off: neither the desktop nor the page is warned, and nothing is withdrawn later.
TEST_F(TimerWarningTest, NothingWhileNotificationsAreOff) {
    AppSettings settings = TimerRig::settings_with(false, false);
    settings.notifications = false;
    rig.store_settings(settings);
    ASSERT_TRUE(rig.operations.start_countdown(65, PowerAction::shutdown));
    rig.tick(10);
    rig.operations.cancel();
    EXPECT_TRUE(rig.notifications.warnings().empty());
    EXPECT_EQ(rig.notifications.withdrawals(), 0);
    EXPECT_TRUE(rig.events.payloads("timer-warning").empty());
}

// A failing service leaves the text to the fallback, without buttons; the page still shows the warning.
TEST_F(TimerWarningTest, FailingServiceFallsBackToTheTextWithoutButtons) {
    rig.notifications.fail_with("No server");
    ASSERT_TRUE(rig.operations.start_countdown(65, PowerAction::shutdown));
    rig.tick(5);
    ASSERT_EQ(rig.processes.calls().size(), 1u);
    EXPECT_EQ(rig.processes.calls()[0].arguments.back(),
              "SHUT DOWN in 60 secs\nTo postpone or cancel, use the tray icon or the Velmora window.");
    EXPECT_EQ(rig.events.payloads("timer-warning"), std::vector<std::string>{"60"});
}

TEST(TimerWarningTexts, FollowTheLanguageAndDryRun) {
    struct Case {
        PowerAction action;
        std::uint64_t seconds;
        bool dry_run;
        bool buttons;
        const char* language;
        const char* body;
    };
    for (const Case& c : {
             Case{PowerAction::shutdown, 60, false, true, "en", "SHUT DOWN in 60 secs"},
             Case{PowerAction::shutdown, 60, false, true, "ar", "إيقاف التشغيل خلال 60 ثانية"},
             Case{PowerAction::restart, 59, true, true, "en", "[Dry Run] Will simulate: RESTART in 59 secs"},
             Case{PowerAction::shutdown, 60, true, true, "ar",
                  "[وضع تجريبي] ستتم محاكاة: إيقاف التشغيل خلال 60 ثانية"},
             Case{PowerAction::shutdown, 60, false, false, "ar",
                  "إيقاف التشغيل خلال 60 ثانية\nللتأجيل أو الإلغاء استخدم أيقونة فيلمورا في شريط النظام أو "
                  "نافذة فيلمورا."},
         }) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(warning_body(c.action, c.seconds, c.dry_run, c.buttons, c.language), c.body);
    }
    const WarningNotice arabic = warning_notice(PowerAction::shutdown, 60, false, "ar");
    EXPECT_EQ(arabic.title, "فيلمورا");
    EXPECT_EQ(arabic.postpone_label, "تأجيل 10 دقائق");
    EXPECT_EQ(arabic.cancel_label, "إلغاء المؤقت");
}

} // namespace
} // namespace velmora
