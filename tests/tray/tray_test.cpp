/*
 * Runs the tray inside a whole program built over fakes: settings and timer calls go in, clicks on
 * menu entries or on the icon arrive through the fake host, and the results are read back as
 * labels, events, notifications, window calls and power actions. Settings have to be stored before
 * the tray is built, because the build takes its language from them. A later store changes no
 * label until the next refresh, while a click already obeys the new values. Timers started through
 * timer_commands refresh the tray; those started through timer_operations emit no event, which
 * lets a test list exactly the events its clicks cause. Every test, and every case in a table,
 * builds its own program, so no timer or window state carries over.
 */
#include "fakes/test_app.h"
#include "settings/app_settings.h"
#include "tray/tray.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A program over fakes whose tray has been built in `language`, with notifications on and dry run off.
struct TrayApp : TestApp {
    // The language is stored first, since the labels are made during build. The build is checked
    // with EXPECT_TRUE because a fatal ASSERT returns from its function and cannot be used in a
    // constructor.
    explicit TrayApp(const char* language = "en") {
        settings.language = language;
        store_settings(settings);
        EXPECT_TRUE(app.tray().build(tray_host));
    }

    // Keeps the local copy equal to what is stored, so a test can copy `settings`, change one
    // field and store the result without undoing an earlier change. It does not refresh the tray.
    void store(const AppSettings& changed) {
        settings = changed;
        store_settings(settings);
    }

    // value() throws when the lookup is empty, so a mistyped id fails the test instead of passing
    // as an empty label or a disabled entry.
    std::string label(const char* id) const { return tray_host.entry(id).value().label; }
    bool enabled(const char* id) const { return tray_host.entry(id).value().enabled; }

    // Payloads are dropped and the order of emission is kept, so ElementsAre on the result checks
    // both order and completeness.
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& [name, payload] : events.emitted())
            names.push_back(name);
        return names;
    }

    AppSettings settings;
};

// One row as "id:enabled", "-" for a separator, "[label" ... "]" around a submenu's rows.
void describe(const std::vector<TrayMenuItem>& items, std::vector<std::string>& rows) {
    for (const TrayMenuItem& item : items) {
        switch (item.kind) {
        case TrayMenuItem::Kind::entry:
            rows.push_back(item.id + (item.enabled ? ":on" : ":off"));
            break;
        case TrayMenuItem::Kind::separator:
            rows.push_back("-");
            break;
        // The submenu's rows are appended to the same list between the two brackets, which turns
        // the tree into one flat sequence. A row that slipped out of its submenu would therefore
        // land on the wrong side of "]".
        case TrayMenuItem::Kind::submenu:
            rows.push_back("[" + item.label);
            describe(item.children, rows);
            rows.push_back("]");
            break;
        }
    }
}

TEST(TrayBuild, CreatesTheMenuInOrderWithTheStartUpStates) {
    TrayApp t;
    std::vector<std::string> rows;
    describe(t.tray_host.items(), rows);
    // With no timer there is nothing to pause or cancel, so those two start disabled, while both
    // snooze entries are enabled because they can start a timer themselves.
    EXPECT_THAT(rows, ElementsAre("status_info:off", "show:on", "-", "snooze_10:on", "snooze_30:on",
                                  "pause_resume:off", "cancel:off", "-", "screen_off:on",
                                  "[Quick Power Actions", "shutdown_now:on", "restart_now:on", "sleep_now:on",
                                  "lock_now:on", "]", "settings:on", "-", "quit:on"));
    EXPECT_EQ(t.tray_host.tooltip(), "Velmora: No active timer | Ready");
    EXPECT_EQ(t.label("status_info"), "⏱️ Velmora | Ready");
}

TEST(TrayBuild, LabelsAreEnglishOnlyForEnglish) {
    // "fr" stands for any language without texts of its own: it gets the same labels as "ar", not
    // the English ones.
    for (const char* language : {"ar", "fr"}) {
        SCOPED_TRACE(language);
        TrayApp t(language);
        EXPECT_EQ(t.label("show"), "فتح نافذة فيلمورا | Open Velmora");
        EXPECT_EQ(t.tray_host.tooltip(), "فيلمورا: لا يوجد مؤقت نشط | جاهز للجدولة");
    }
}

TEST(TrayBuild, AFailedCreationIsReturnedAndLeavesRefreshesWithoutEffect) {
    for (bool menu_fails : {true, false}) {
        SCOPED_TRACE(menu_fails ? "menu" : "icon");
        // A plain TestApp is used because TrayApp builds the tray in its constructor and expects
        // that to succeed.
        TestApp t;
        if (menu_fails)
            t.tray_host.fail_menu("no menu here");
        else
            t.tray_host.fail_icon("no watcher here");

        const Status built = t.app.tray().build(t.tray_host);

        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), menu_fails ? "no menu here" : "no watcher here");
        EXPECT_FALSE(t.tray_host.has_icon());
        // The command refreshes a tray that was never completed. It must still succeed, because
        // the timer does not depend on the tray.
        ASSERT_TRUE(t.app.timer_commands().start_countdown(90, PowerAction::restart));
        // Only when the icon is what failed has the menu been created, so only then is there an
        // entry to read. It still shows the text for no active task although a countdown is
        // running, which proves the refresh changed nothing.
        if (!menu_fails) {
            EXPECT_EQ(t.tray_host.entry("status_info")->label,
                      "⏱️ فيلمورا | لا توجد مهام نشطة");
        }
    }
}

TEST(TrayRefresh, FollowsTheTimerInTheRefreshLanguage) {
    TrayApp t("ar");
    AppSettings english = t.settings;
    english.language = "en";
    t.store(english);

    // A command's refresh: labels built in Arabic stay Arabic, the changing ones turn English.
    ASSERT_TRUE(t.app.timer_commands().start_countdown(3660, PowerAction::restart));

    // 3660 seconds are one hour (3600) and one minute (60), hence "1h 1m" in both the tooltip and
    // the status entry.
    EXPECT_EQ(t.tray_host.tooltip(), "Velmora: 1h 1m remaining until RESTART");
    EXPECT_EQ(t.label("status_info"), "⏳ 1h 1m until RESTART");
    EXPECT_EQ(t.label("pause_resume"), "Pause Timer");
    EXPECT_TRUE(t.enabled("pause_resume"));
    EXPECT_TRUE(t.enabled("cancel"));
    // The snooze entries change wording with the timer: they offer to postpone while one is
    // running and a quick timer once it has been cancelled, as the last check here shows.
    EXPECT_EQ(t.label("snooze_10"), "Postpone 10 Mins (+10m)");
    EXPECT_EQ(t.label("show"), "فتح نافذة فيلمورا | Open Velmora");
    EXPECT_EQ(t.label("cancel"), "إلغاء المؤقت | Cancel Timer");

    t.app.timer_commands().pause_timer();
    EXPECT_EQ(t.label("status_info"), "⏸️ Paused (1h 1m left)");
    EXPECT_EQ(t.label("pause_resume"), "Resume Timer");

    t.app.timer_commands().cancel_timer();
    EXPECT_EQ(t.label("status_info"), "⏱️ Velmora | No active task");
    EXPECT_FALSE(t.enabled("pause_resume"));
    EXPECT_FALSE(t.enabled("cancel"));
    EXPECT_EQ(t.label("snooze_30"), "Quick Timer: 30 Mins (+30m)");
}

TEST(TrayRefresh, FailedChangesNeverReachTheCaller) {
    TrayApp t;
    t.tray_host.fail_changes();
    ASSERT_TRUE(t.app.timer_commands().start_countdown(60, PowerAction::sleep));
    // The host refused the new label, so the text from the build is still there, yet the command
    // above reported success.
    EXPECT_EQ(t.label("status_info"), "⏱️ Velmora | Ready");
}

TEST(TrayMenu, QuickTimerWhenIdleStartsACountdownWithTheLastActionAndSaysSo) {
    TrayApp t;
    AppSettings stored = t.settings;
    stored.last_action = PowerAction::restart;
    t.store(stored);
    EXPECT_EQ(t.label("snooze_10"), "Postpone 10 Mins (+10m)"); // build-time label until the first refresh
    // Storing settings does not refresh the tray, so the refresh is called directly. It sees an
    // idle timer and replaces the build-time "Postpone" wording.
    t.app.tray().refresh_tray(t.app.timer().snapshot());
    EXPECT_EQ(t.label("snooze_10"), "Quick Timer: 10 Mins (+10m)");

    t.tray_host.click("snooze_10");

    const TimerState state = t.app.timer().snapshot();
    EXPECT_EQ(state.status, TimerStatus::running);
    EXPECT_EQ(state.action, PowerAction::restart);
    EXPECT_EQ(state.remaining_seconds, 600u);
    EXPECT_EQ(t.label("status_info"), "⏳ 10 mins until RESTART");
    EXPECT_THAT(t.event_names(), ElementsAre("timer-tick"));
    EXPECT_THAT(
        t.notifications.requests(),
        ElementsAre(ShownNotification{"Velmora", "RESTART postponed by 10 mins (Remaining: 10 mins)"}));
}

TEST(TrayMenu, PostponeAddsToARunningTimer) {
    TrayApp t;
    ASSERT_TRUE(t.app.timer_operations().start_countdown(120, PowerAction::shutdown));

    t.tray_host.click("snooze_30");

    // 120 seconds plus 30 minutes (1800) give 1920, which the notification shows as 32 mins.
    EXPECT_EQ(t.app.timer().snapshot().remaining_seconds, 1920u);
    EXPECT_THAT(
        t.notifications.requests(),
        ElementsAre(ShownNotification{"Velmora", "SHUT DOWN postponed by 30 mins (Remaining: 32 mins)"}));
}

TEST(TrayMenu, PauseAndResumeFollowTheStatusAndNotifyOnlyWhenAllowed) {
    TrayApp t;
    ASSERT_TRUE(t.app.timer_operations().start_countdown(90, PowerAction::lock));

    t.tray_host.click("pause_resume");
    EXPECT_EQ(t.app.timer().snapshot().status, TimerStatus::paused);
    EXPECT_EQ(t.label("pause_resume"), "Resume Timer");

    // Notifications are switched off between the two clicks. The resume still emits its tick but
    // shows nothing, so the setting is read at the click and not kept from the build.
    AppSettings quiet = t.settings;
    quiet.notifications = false;
    t.store(quiet);
    t.tray_host.click("pause_resume");
    EXPECT_EQ(t.app.timer().snapshot().status, TimerStatus::running);

    // One tick for the pause and one for the resume; the start through timer_operations added
    // none.
    EXPECT_THAT(t.event_names(), ElementsAre("timer-tick", "timer-tick"));
    EXPECT_THAT(t.notifications.requests(), ElementsAre(ShownNotification{"Velmora", "LOCK timer paused"}));
}

TEST(TrayMenu, PauseResumeDoesNothingWhenNoTimerRunsOrIsPaused) {
    TrayApp t;
    t.tray_host.click("pause_resume"); // idle
    {
        // The status is set directly on the engine, which needs the lock. The inner scope releases
        // it before the click, because reading the timer takes the same lock and would deadlock.
        std::lock_guard guard(t.app.timer().lock());
        t.app.timer().engine().status = TimerStatus::completed;
    }
    t.tray_host.click("pause_resume");
    EXPECT_EQ(t.app.timer().snapshot().status, TimerStatus::completed);
    EXPECT_THAT(t.events.emitted(), IsEmpty());
    EXPECT_THAT(t.notifications.requests(), IsEmpty());
}

TEST(TrayMenu, CancelNamesTheActionItCancelledAndTellsThePage) {
    TrayApp t;
    ASSERT_TRUE(t.app.timer_operations().start_countdown(90, PowerAction::hibernate));

    t.tray_host.click("cancel");

    EXPECT_EQ(t.app.timer().snapshot().status, TimerStatus::idle);
    // The tick with the new state goes out before the event that tells the page about the cancel.
    EXPECT_THAT(t.event_names(), ElementsAre("timer-tick", "tray-cancel-timer"));
    EXPECT_THAT(t.notifications.requests(),
                ElementsAre(ShownNotification{"Velmora", "HIBERNATE timer cancelled"}));
}

TEST(TrayMenu, ImmediateActionsUseTheirOwnFlags) {
    struct Case {
        const char* id;
        bool dry_run;
        bool forced_shutdown;
        // The expected calls, each an action with its force flag. Sleep and lock expect false even
        // while forced_shutdown is on; shutdown takes the flag from the settings.
        std::vector<FakePowerActions::Call> performed;
        std::vector<std::string> output;
    };
    const Case cases[] = {
        {"shutdown_now", true, true, {}, {"[Dry Run] Successfully simulated action: Shutdown"}},
        {"shutdown_now", false, true, {{PowerAction::shutdown, true}}, {}},
        {"restart_now", false, false, {{PowerAction::restart, false}}, {}},
        {"sleep_now", false, true, {{PowerAction::sleep, false}}, {}},
        {"sleep_now", true, false, {}, {"[Dry Run] Successfully simulated action: Sleep"}},
        // Locking is real even in dry run.
        {"lock_now", true, true, {{PowerAction::lock, false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.dry_run ? " dry run" : ""));
        TrayApp t;
        AppSettings stored = t.settings;
        stored.dry_run = c.dry_run;
        stored.forced_shutdown = c.forced_shutdown;
        t.store(stored);
        t.power->fail_with("refused"); // the outcome is dropped either way

        t.tray_host.click(c.id);

        EXPECT_THAT(t.power->calls(), ElementsAreArray(c.performed));
        EXPECT_THAT(t.console.out_lines(), ElementsAreArray(c.output));
    }
}

TEST(TrayMenu, SmartScreenOffSwitchesTheLockOnAndOff) {
    TrayApp t;
    t.tray_host.click("screen_off");
    EXPECT_TRUE(t.app.screen_off_lock().screen_off_lock_active());
    t.tray_host.click("screen_off");
    EXPECT_FALSE(t.app.screen_off_lock().screen_off_lock_active());
    // Each payload is the state after its click, so two clicks give "true" and then "false".
    EXPECT_THAT(t.events.payloads("screen-off-lock-changed"), ElementsAre("true", "false"));
}

TEST(TrayMenu, QuitReleasesKeepAwakeBeforeEndingTheProgram) {
    TrayApp t;
    t.keep_awake.hold();
    t.tray_host.click("quit");
    EXPECT_FALSE(t.keep_awake.held());
    EXPECT_EQ(t.quit_requests.load(), 1);
}

TEST(TrayMenu, SettingsShowsTheWindowThenOpensTheSettingsView) {
    TrayApp t;
    t.window.set_visible(false);
    t.tray_host.click("settings");
    // With always_on_top off in the settings, the window is put on top and released again, so it
    // does not stay pinned above other windows.
    EXPECT_THAT(t.window.calls(), ElementsAre("show()", "unminimize()", "focus()", "set_always_on_top(true)",
                                              "set_always_on_top(false)"));
    EXPECT_THAT(t.event_names(), ElementsAre("open-settings"));
}

TEST(TrayMenu, ShowingKeepsTheWindowOnTopWhenAsked) {
    TrayApp t;
    AppSettings on_top = t.settings;
    on_top.always_on_top = true;
    t.store(on_top);
    // A failing first step must not stop the others: the window is still focused and, with the
    // setting on, left on top with no call that takes it off again.
    t.window.fail("show", "gone"); // the later steps still run
    t.tray_host.click("show");
    EXPECT_THAT(t.window.calls(),
                ElementsAre("show()", "unminimize()", "focus()", "set_always_on_top(true)"));
    EXPECT_TRUE(t.window.always_on_top());
}

TEST(TrayIcon, LeftClickHidesOnlyAVisibleFocusedWindow) {
    struct Case {
        const char* name;
        bool visible;
        bool minimized;
        bool focused;
        const char* failing_query; // nullptr: all queries answer
        bool hides;
    };
    // Each case after the first breaks at least one condition for hiding. The minimized window is
    // also marked visible and focused, so only its minimized state can decide. A query that fails
    // counts against hiding, so the click shows the window.
    const Case cases[] = {
        {"in front", true, false, true, nullptr, true},
        {"behind another window", true, false, false, nullptr, false},
        {"minimized", true, true, true, nullptr, false},
        {"hidden", false, false, false, nullptr, false},
        {"focus unknown", true, false, true, "is_focused", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrayApp t;
        t.window.set_visible(c.visible);
        t.window.set_minimized(c.minimized);
        t.window.set_focused(c.focused);
        if (c.failing_query)
            t.window.fail(c.failing_query, "unknown");
        t.window.clear_calls();

        t.tray_host.click_icon(TrayIconEvent::left_click);

        const std::vector<std::string> calls = t.window.calls();
        // Three calls come before the decision in every case, even for a hidden window, so the
        // fourth is the one that hides or shows. The size check is fatal because reading calls[3]
        // from a shorter list would be out of bounds.
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls[3], c.hides ? "hide()" : "show()");
    }
}

TEST(TrayIcon, DoubleClickAndNotificationClickAlwaysShow) {
    for (TrayIconEvent event : {TrayIconEvent::left_double_click, TrayIconEvent::balloon_click}) {
        TrayApp t;
        // A focused window is what a single left click could hide. The list expected below begins
        // with show(), so these two events do not query the window's state first.
        t.window.set_focused(true);
        t.tray_host.click_icon(event);
        EXPECT_THAT(t.window.calls(), ElementsAre("show()", "unminimize()", "focus()",
                                                  "set_always_on_top(true)", "set_always_on_top(false)"));
    }
}

} // namespace
} // namespace velmora::testing
