/*
 * Checks what the user-facing timer commands add around a timer change: a notification in the
 * chosen language, a tray refresh and, for a postponement, a tick event. Each test stores settings
 * in a rig of fakes, runs commands and then compares what the fakes recorded with the states the
 * commands returned. The fakes keep recording until cleared, so a test clears them after its
 * preparation and before the step it measures.
 */
#include "fakes/timer_rig.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::ShownNotification;
using testing::TimerRig;

class TimerCommandsTest : public ::testing::Test {
protected:
    // Both switches stay off, so the language is what changes from one call to the next.
    void use_language(const std::string& language) {
        rig.store_settings(TimerRig::settings_with(false, false, language));
    }

    // The test framework builds a new fixture for each test, so recordings and settings do not
    // leak between tests; loops inside one test do share the rig.
    TimerRig rig;
};

// The notifications expected from the three kinds of start under one language tag.
struct StartCase {
    const char* language;
    ShownNotification countdown;
    ShownNotification specific_time;
    ShownNotification idle;
};

// Templates and titles are English only for "en"; action names and durations Arabic only for "ar".
TEST_F(TimerCommandsTest, StartsRefreshTheTrayAndNotifyInTheLanguage) {
    // The "de" row shows the two language rules meeting: the template is Arabic because the tag is
    // not "en", while the action and duration inside it are English because the tag is not "ar".
    const std::vector<StartCase> cases{
        {"en",
         {"Velmora", "Timer started: RESTART in 30 mins"},
         {"Velmora", "Timer scheduled: LOCK at 10:00 PM"},
         {"Velmora", "Idle timer activated: SLEEP after 20 mins of inactivity"}},
        {"ar",
         {"فيلمورا", "تم بدء المؤقت: إعادة التشغيل بعد 30 دقيقة"},
         {"فيلمورا", "تم جدولة: قفل الشاشة في تمام الساعة 10:00 PM"},
         {"فيلمورا", "تم تفعيل مؤقت الخمول: وضع السكون عند عدم النشاط لمدة 20 دقيقة"}},
        {"de",
         {"فيلمورا", "تم بدء المؤقت: RESTART بعد 30 mins"},
         {"فيلمورا", "تم جدولة: LOCK في تمام الساعة 10:00 PM"},
         {"فيلمورا", "تم تفعيل مؤقت الخمول: SLEEP عند عدم النشاط لمدة 20 mins"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        use_language(c.language);
        // The passes share one rig, so the recordings of the language before would otherwise be
        // counted again.
        rig.notifications.clear();
        rig.tray.clear();

        Result<TimerState> countdown = rig.commands.start_countdown(1800, PowerAction::restart);
        ASSERT_TRUE(countdown);
        Result<TimerState> specific = rig.commands.start_specific_time("22:00", PowerAction::lock);
        ASSERT_TRUE(specific);
        TimerState idle = rig.commands.start_idle_timer(1200, PowerAction::sleep).value();

        EXPECT_EQ(rig.notifications.requests(),
                  (std::vector<ShownNotification>{c.countdown, c.specific_time, c.idle}));
        // One refresh for each start, in call order, carrying the same state the caller got back.
        EXPECT_EQ(rig.tray.refreshes(), (std::vector<TimerState>{*countdown, *specific, idle}));
        EXPECT_TRUE(rig.events.emitted().empty());
    }
}

TEST_F(TimerCommandsTest, RefusedStartDoesNothingElse) {
    use_language("en");
    Result<TimerState> refused = rig.commands.start_specific_time("24:00", PowerAction::lock);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid time format. Expected 'HH:MM' or ISO format");
    // A length this large has no end within the date range. With no timer running, the
    // postponement below is refused too, because it would have to start a countdown of that
    // length.
    EXPECT_FALSE(rig.commands.start_countdown(UINT64_MAX, PowerAction::lock));
    EXPECT_FALSE(rig.commands.postpone_timer(UINT64_MAX));
    EXPECT_TRUE(rig.notifications.requests().empty());
    EXPECT_TRUE(rig.tray.refreshes().empty());
    EXPECT_TRUE(rig.events.emitted().empty());
}

TEST_F(TimerCommandsTest, PauseResumeAndCancelOnlyRefreshTheTray) {
    use_language("en");
    ASSERT_TRUE(rig.commands.start_countdown(600, PowerAction::lock));
    // The start notifies and refreshes by itself; both must go before the three commands are
    // measured.
    rig.notifications.clear();
    rig.tray.clear();

    TimerState paused = rig.commands.pause_timer();
    Result<TimerState> resumed = rig.commands.resume_timer();
    ASSERT_TRUE(resumed);
    TimerState cancelled = rig.commands.cancel_timer();
    EXPECT_EQ(rig.tray.refreshes(), (std::vector<TimerState>{paused, *resumed, cancelled}));
    EXPECT_TRUE(rig.notifications.requests().empty());
    EXPECT_TRUE(rig.events.emitted().empty());
}

TEST_F(TimerCommandsTest, PostponeNotifiesAndReportsTheTick) {
    struct Case {
        const char* language;
        ShownNotification shown;
    };
    // 1800 seconds plus 600 leave 2400, hence 40 minutes. In Arabic the 10 takes the plural and
    // the 40 the singular.
    for (const Case& c :
         {Case{"en", {"Velmora", "RESTART postponed by 10 mins (Remaining: 40 mins)"}},
          Case{"ar", {"فيلمورا", "تم تأجيل إعادة التشغيل بمقدار 10 دقائق (المتبقي: 40 دقيقة)"}}}) {
        SCOPED_TRACE(c.language);
        use_language(c.language);
        ASSERT_TRUE(rig.commands.start_countdown(1800, PowerAction::restart));
        rig.notifications.clear();
        rig.tray.clear();
        rig.events.clear();

        Result<TimerState> state = rig.commands.postpone_timer(600);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->remaining_seconds, 2400u);
        EXPECT_EQ(rig.notifications.requests(), std::vector<ShownNotification>{c.shown});
        EXPECT_EQ(rig.tray.refreshes(), std::vector<TimerState>{*state});
        // The event carries the returned state as compact JSON, so listeners see the new remaining
        // time without waiting for a tick.
        EXPECT_EQ(rig.events.emitted(), (std::vector<testing::FakeEventSink::Emitted>{
                                            {"timer-tick", to_compact_json(to_json(*state))}}));
    }
}

TEST_F(TimerCommandsTest, PostponeWithNothingRunningNotifiesAsAPostponement) {
    AppSettings settings = TimerRig::settings_with(false, false);
    settings.last_action = PowerAction::hibernate;
    rig.store_settings(settings);
    Result<TimerState> state = rig.commands.postpone_timer(1800);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, TimerStatus::running);
    // With no earlier end to move, the postponed length and the remaining time are the same 30
    // minutes, and the action name comes from last_action.
    EXPECT_EQ(
        rig.notifications.requests(),
        (std::vector<ShownNotification>{{"Velmora", "HIBERNATE postponed by 30 mins (Remaining: 30 mins)"}}));
    EXPECT_EQ(rig.events.payloads("timer-tick").size(), 1u);
}

TEST_F(TimerCommandsTest, NotificationsSwitchedOffAndNoTrayYet) {
    AppSettings settings = TimerRig::settings_with(false, false);
    settings.notifications = false;
    rig.store_settings(settings);
    // Built over the rig's parts but with a null tray: a start must work before a tray has been
    // attached.
    TimerCommands commands(rig.operations, rig.settings, rig.notifier, rig.events, nullptr);
    ASSERT_TRUE(commands.start_countdown(60, PowerAction::lock));
    EXPECT_TRUE(rig.notifications.requests().empty());

    commands.set_tray(&rig.tray);
    commands.pause_timer();
    // Only the pause is counted; the refresh missed by the earlier start is not made up for when
    // the tray arrives.
    EXPECT_EQ(rig.tray.refreshes().size(), 1u);
}

} // namespace
} // namespace velmora
