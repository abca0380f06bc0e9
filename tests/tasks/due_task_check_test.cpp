#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_notification_service.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_scheduler.h"
#include "settings/settings_store.h"
#include "system/notification_fallbacks.h"
#include "system/notifier.h"
#include "task_test_support.h"
#include "tasks/due_task_check.h"
#include "tasks/task_store.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using testing::FakeAutostart;
using testing::FakeClock;
using testing::FakeConsole;
using testing::FakeDataLocation;
using testing::FakeEventSink;
using testing::FakeNotificationService;
using testing::FakePowerActions;
using testing::FakeProcessRunner;
using testing::FakeScheduler;
using testing::FixedOffsetZone;
using testing::sample_task;
using testing::ShownNotification;
using testing::stored_tasks;
using testing::tasks_file;
using testing::write_tasks;
using testing::write_tasks_file;

using Strings = std::vector<std::string>;
using PowerCall = FakePowerActions::Call;

// The check over fakes in a zone three hours east of UTC, with English texts unless a test says otherwise.
// 3 March 2025 is a Monday.
struct DueTaskRig {
    // Writes a settings file before any test body runs, so the language is stored explicitly
    // instead of depending on the defaults.
    DueTaskRig() { given_settings("en"); }

    // The local wall-clock moment in the rig's zone.
    void at(unsigned day, unsigned hour, unsigned minute, unsigned second = 0) {
        // Local time minus the zone's three hours gives UTC: at(3, 7, 30) sets 04:30 UTC on 3
        // March, and at(3, 0, 30) sets 21:30 UTC on 2 March.
        clock.set(testing::utc_instant(2025, 3, day, hour, minute, second) - std::chrono::hours{3});
    }

    // Starts from default settings on each call, so a second call does not keep the choices of the
    // first: a flag left out goes back to the default argument.
    void given_settings(std::string language, bool dry_run = false, bool forced_shutdown = false,
                        bool notifications_on = true) {
        AppSettings chosen;
        chosen.language = std::move(language);
        chosen.dry_run = dry_run;
        chosen.forced_shutdown = forced_shutdown;
        chosen.notifications = notifications_on;
        testing::write_settings(data, chosen);
    }

    // The ids of the tasks fired so far, in order.
    Strings fired() const {
        Strings ids;
        // Reads events and not power calls, since a dry run fires a task without performing its
        // action. A payload is a JSON string, so "\"A\"" has to be parsed to get the id A.
        for (const std::string& payload : events.payloads("task-triggered"))
            ids.push_back(parse_json_strict(payload)->get<std::string>());
        return ids;
    }

    // The order of the members matters: the stores, the fallback, the notifier and finally the
    // check are built from members declared above them.
    FakeClock clock;
    FixedOffsetZone zone{std::chrono::hours{3}};
    FakeDataLocation data;
    FakeAutostart autostart;
    SettingsStore settings{data, autostart};
    FakeScheduler scheduler;
    TaskStore store{data, scheduler};
    FakeNotificationService notifications;
    FakeProcessRunner processes;
    NotifySendFallback fallback{processes};
    FakeConsole console;
    Notifier notifier{settings, notifications, fallback, console};
    FakeEventSink events;
    FakePowerActions power;
    // Remembers the handled minute for as long as the rig lives. A test that needs a restarted
    // program or another zone builds a second check over the same fakes.
    DueTaskCheck check{
        DueTaskContext{store, scheduler, settings, clock, zone, notifier, events, power, console}};
};

TEST(DueTaskCheckTest, ADailyTaskFiresOnceInItsMinuteHoweverOftenTheWorkerPasses) {
    DueTaskRig rig;
    ScheduledTaskItem task = sample_task("1", "07:30", "daily");
    // Stored in another layout, so that any rewrite would show.
    write_tasks_file(rig.data, to_compact_json(to_json(std::vector<ScheduledTaskItem>{task})));
    // Holds the compact layout just written. Even a rewrite with equal contents would change these
    // bytes, which makes the comparison at the end a test for no write at all.
    const std::string bytes = *tasks_file(rig.data);

    rig.at(3, 7, 29, 59);
    rig.check.check();
    EXPECT_TRUE(rig.fired().empty());
    // Twenty passes, at seconds 0, 3 and so on up to 57, all within 07:30.
    for (unsigned second = 0; second < 60; second += 3) {
        rig.at(3, 7, 30, second);
        rig.check.check();
    }
    EXPECT_EQ(rig.fired(), Strings{"1"});
    EXPECT_EQ(rig.power.calls(), (std::vector<PowerCall>{{PowerAction::shutdown, false}}));
    // One load for 07:29 and one for 07:30. A load queries the scheduler once for the single task,
    // so 21 passes without a remembered minute would give 21 queries.
    EXPECT_EQ(rig.scheduler.calls_of("query_scheduled_task").size(), 2u) << "one load per minute";

    rig.at(3, 7, 31);
    rig.check.check();
    // Starts inside the minute, at second 30: a task is due during the whole of its minute, not
    // just at second 0.
    rig.at(4, 7, 30, 30);
    rig.check.check();
    rig.check.check();
    EXPECT_EQ(rig.fired(), (Strings{"1", "1"})) << "the same time on the next day is a new minute";
    EXPECT_EQ(rig.notifications.requests().size(), 2u);
    EXPECT_EQ(tasks_file(rig.data), bytes) << "nothing changed, so nothing is stored";
    EXPECT_TRUE(rig.scheduler.calls_of("change_scheduled_task_state").empty());
}

TEST(DueTaskCheckTest, WeekdayTasksSkipSaturdayAndSundayOfTheLocalDate) {
    DueTaskRig rig;
    // 00:30 local is the previous day in UTC, so a weekday taken from UTC would be off by one.
    write_tasks(rig.data,
                {sample_task("weekdays", "00:30", "weekdays"), sample_task("daily", "00:30", "daily")});
    // Monday 3 March to Sunday 9 March 2025.
    std::vector<Strings> fired_per_day;
    for (unsigned day = 3; day <= 9; ++day) {
        // fired() lists the events since the last clear, so this limits the result to one day. The
        // check itself is kept and carries its remembered minute from day to day.
        rig.events.clear();
        rig.at(day, 0, 30, 10);
        rig.check.check();
        fired_per_day.push_back(rig.fired());
    }
    const Strings both = {"weekdays", "daily"};
    const Strings daily_only = {"daily"};
    // The first five entries are Monday to Friday, with the ids in the order of the task list.
    EXPECT_EQ(fired_per_day, (std::vector<Strings>{both, both, both, both, both, daily_only, daily_only}));
}

TEST(DueTaskCheckTest, AOneOffTaskFiresOnItsDayOrWithoutADate) {
    struct Case {
        // Any text here other than exactly "daily" or "weekdays" makes the task a one-off. So
        // "weekly", an empty text and "Daily" fire once and are then disabled like "once".
        const char* repeat;
        // No value means any day, while an empty text is a date that matches no day. Two layouts
        // match, 2025-03-07 and 07/03/2025, with whitespace around them ignored but both digits
        // required. 03/07/2025 is read day first and so means 3 July.
        std::optional<std::string> target_date;
        bool fires;
    };
    // Friday 7 March 2025.
    const std::vector<Case> cases = {
        {"once", std::nullopt, true},
        {"once", "2025-03-07", true},
        {"once", "07/03/2025", true},
        {"once", " 2025-03-07\t", true},
        {"once", "\n07/03/2025 ", true},
        {"weekly", "2025-03-07", true},
        {"", std::nullopt, true},
        {"Daily", std::nullopt, true},
        {"once", "2025-03-08", false},
        {"once", "06/03/2025", false},
        {"once", "03/07/2025", false},
        {"once", "2025-3-7", false},
        {"once", "7/3/2025", false},
        {"once", "", false},
        {"once", "2025-03-07 23:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.repeat) + " / " + c.target_date.value_or("(none)"));
        // A new rig per case, since the check would otherwise regard 23:00 on the 7th as already
        // handled.
        DueTaskRig rig;
        ScheduledTaskItem task = sample_task("1", "23:00", c.repeat);
        task.target_date = c.target_date;
        write_tasks(rig.data, {task});
        const std::string bytes = *tasks_file(rig.data);

        rig.at(7, 23, 0, 5);
        rig.check.check();
        if (!c.fires) {
            EXPECT_TRUE(rig.fired().empty());
            EXPECT_TRUE(rig.power.calls().empty());
            // A one-off task whose day has not come, or has passed, stays enabled and the file is
            // left alone.
            EXPECT_EQ(tasks_file(rig.data), bytes);
            continue;
        }
        EXPECT_EQ(rig.fired(), Strings{"1"});
        EXPECT_EQ(rig.power.calls().size(), 1u);
        ASSERT_EQ(stored_tasks(rig.data).size(), 1u);
        EXPECT_FALSE(stored_tasks(rig.data)[0].enabled);
        // The scheduler is told to disable the entry by its name, the prefix followed by the
        // task's id, even though this test registered no entry.
        EXPECT_EQ(rig.scheduler.calls_of("change_scheduled_task_state"),
                  Strings{"change_scheduled_task_state(Velmora_Task_1, false)"});
    }
}

TEST(DueTaskCheckTest, DisabledTasksAndTimesWrittenOtherwiseNeverFire) {
    DueTaskRig rig;
    ScheduledTaskItem disabled = sample_task("disabled", "07:30", "daily");
    disabled.enabled = false;
    ScheduledTaskItem disabled_once = sample_task("disabled-once", "07:30", "once");
    disabled_once.enabled = false;
    // Times are compared as text with the current "07:30", so "7:30", " 07:30" and "07:30:00" do
    // not match although they name the same moment. "07:31" is well formed but a minute away.
    write_tasks(rig.data,
                {disabled, disabled_once, sample_task("short", "7:30"), sample_task("spaced", " 07:30"),
                 sample_task("seconds", "07:30:00"), sample_task("later", "07:31")});
    const std::string bytes = *tasks_file(rig.data);
    rig.at(3, 7, 30);
    rig.check.check();
    EXPECT_TRUE(rig.fired().empty());
    EXPECT_TRUE(rig.power.calls().empty());
    EXPECT_TRUE(rig.notifications.requests().empty());
    EXPECT_EQ(tasks_file(rig.data), bytes);
}

TEST(DueTaskCheckTest, AFiredOneOffTaskIsDisabledInTheListAndInTheScheduler) {
    DueTaskRig rig;
    ScheduledTaskItem once = sample_task("1", "07:30", "once");
    ScheduledTaskItem daily = sample_task("2", "12:00", "daily");
    write_tasks(rig.data, {once, daily});
    // Both entries must exist in the fake scheduler, so that the load finds them and refreshes the
    // fields expected further down.
    ASSERT_TRUE(rig.scheduler.register_scheduled_task(once));
    ASSERT_TRUE(rig.scheduler.register_scheduled_task(daily));
    // The entry is already disabled when the action runs.
    std::string status_at_action;
    // Records the entry's status from inside the action. A real shutdown may end the program
    // there, so a task disabled only afterwards could fire again.
    rig.power.on_perform([&] { status_at_action = rig.scheduler.entry("1")->status; });

    rig.at(3, 7, 30);
    rig.check.check();
    EXPECT_EQ(rig.fired(), Strings{"1"});
    EXPECT_EQ(status_at_action, "Disabled");

    // The whole list is stored, with the fields its load refreshed.
    ScheduledTaskItem stored_once = once;
    stored_once.enabled = false;
    stored_once.windows_task_registered = true;
    stored_once.next_run = FakeScheduler::next_run_text(once);
    ScheduledTaskItem stored_daily = daily;
    stored_daily.windows_task_registered = true;
    // The daily task did not fire, but its refreshed fields are stored too, because disabling one
    // task writes the whole list.
    stored_daily.next_run = FakeScheduler::next_run_text(daily);
    EXPECT_EQ(tasks_file(rig.data), tasks_file_text({stored_once, stored_daily}));

    // The next day, after a restart of the program: the entry's status no longer turns the task back on, so
    // a one-off task without a date stays fired.
    DueTaskCheck restarted(DueTaskContext{rig.store, rig.scheduler, rig.settings, rig.clock, rig.zone,
                                          rig.notifier, rig.events, rig.power, rig.console});
    rig.at(4, 7, 30);
    // A new check has no remembered minute and this task has no date, so only the stored enabled
    // flag keeps it from firing again.
    restarted.check();
    EXPECT_EQ(rig.fired(), Strings{"1"});
    EXPECT_FALSE(stored_tasks(rig.data)[0].enabled);
}

TEST(DueTaskCheckTest, AFailureToDisableTheEntryStillFiresAndStoresTheTaskDisabled) {
    DueTaskRig rig;
    write_tasks(rig.data, {sample_task("1", "07:30", "once")});
    rig.scheduler.fail_change_state_with("ERROR: Access is denied.");
    rig.at(3, 7, 30);
    rig.check.check();
    EXPECT_EQ(rig.fired(), Strings{"1"});
    // The stored flag does not depend on the scheduler's answer. Otherwise a refused change would
    // let the task fire again the next day.
    EXPECT_FALSE(stored_tasks(rig.data)[0].enabled);
}

TEST(DueTaskCheckTest, TasksOfOneMinuteFireInListOrderEachCompletelyBeforeTheNext) {
    DueTaskRig rig;
    rig.given_settings("en", /*dry_run=*/false, /*forced_shutdown=*/true);
    ScheduledTaskItem backup = sample_task("A", "07:30", "daily");
    backup.title = "Backup";
    ScheduledTaskItem update = sample_task("B", "07:30", "weekdays");
    update.title = "Update";
    update.action = PowerAction::restart;
    // C stands between the two due tasks, so skipping a task that is not due must not end the
    // pass. The list order A, B is also the order expected below.
    write_tasks(rig.data, {backup, sample_task("C", "07:31"), update});

    struct Seen {
        std::size_t notifications;
        std::size_t events;
        std::thread::id thread;
    };
    std::vector<Seen> seen_at_action;
    // Takes its counts as each action starts, which shows how far the announcements had got by
    // then.
    rig.power.on_perform([&] {
        seen_at_action.push_back(
            {rig.notifications.requests().size(), rig.events.emitted().size(), std::this_thread::get_id()});
    });

    rig.at(3, 7, 30);
    rig.check.check();
    EXPECT_EQ(rig.notifications.requests(), (std::vector<ShownNotification>{{"Velmora", "Backup: SHUT DOWN"},
                                                                            {"Velmora", "Update: RESTART"}}));
    EXPECT_EQ(rig.events.emitted(), (std::vector<testing::FakeEventSink::Emitted>{
                                        {"task-triggered", "\"A\""}, {"task-triggered", "\"B\""}}));
    EXPECT_EQ(rig.power.calls(),
              (std::vector<PowerCall>{{PowerAction::shutdown, true}, {PowerAction::restart, true}}));
    ASSERT_EQ(seen_at_action.size(), 2u);
    // One notification and one event at the first action, two of each at the second: A is
    // finished, action included, before B is announced.
    EXPECT_EQ(seen_at_action[0].notifications, 1u);
    EXPECT_EQ(seen_at_action[0].events, 1u);
    EXPECT_EQ(seen_at_action[1].notifications, 2u);
    EXPECT_EQ(seen_at_action[1].events, 2u);
    for (const Seen& seen : seen_at_action)
        EXPECT_EQ(seen.thread, std::this_thread::get_id()) << "actions run on the checking thread";
}

TEST(DueTaskCheckTest, InDryRunTheTaskFiresAndTheActionIsOnlySimulated) {
    DueTaskRig rig;
    rig.given_settings("en", /*dry_run=*/true);
    // sample_task without a time is due at 07:30, the minute set below.
    write_tasks(rig.data, {sample_task("1")});
    rig.at(3, 7, 30);
    rig.check.check();
    EXPECT_EQ(rig.fired(), Strings{"1"});
    EXPECT_EQ(rig.notifications.requests().size(), 1u);
    EXPECT_TRUE(rig.power.calls().empty());
    // The simulated action is reported on the console, while the event and the notification appear
    // as in a real run.
    EXPECT_EQ(rig.console.out_lines(), Strings{"[Dry Run] Successfully simulated action: Shutdown"});
}

TEST(DueTaskCheckTest, FailingNotificationsAndActionsDoNotStopTheOthers) {
    DueTaskRig rig;
    rig.given_settings("en", false, false, /*notifications_on=*/false);
    // Each action fails, yet the second task still fires and its action is still tried. With
    // notifications switched off in the settings, the events are sent all the same.
    rig.power.fail_with("The system is busy");
    write_tasks(rig.data, {sample_task("1"), sample_task("2")});
    rig.at(3, 7, 30);
    rig.check.check();
    EXPECT_TRUE(rig.notifications.requests().empty());
    EXPECT_EQ(rig.fired(), (Strings{"1", "2"}));
    EXPECT_EQ(rig.power.calls().size(), 2u);
}

TEST(DueTaskCheckTest, TheNotificationIsInTheStoredLanguage) {
    struct Case {
        // Only the exact code "ar" gives Arabic here; "fr", "AR" and an empty text fall back to
        // English. The application's name is translated with the action, the task's own title is
        // not.
        const char* language;
        PowerAction action;
        ShownNotification expected;
    };
    const std::vector<Case> cases = {
        {"en", PowerAction::shutdown, {"Velmora", "Backup: SHUT DOWN"}},
        {"ar", PowerAction::shutdown, {"فيلمورا", "Backup: إيقاف التشغيل"}},
        {"ar", PowerAction::turn_off_display, {"فيلمورا", "Backup: إطفاء الشاشة"}},
        {"fr", PowerAction::shutdown, {"Velmora", "Backup: SHUT DOWN"}},
        {"AR", PowerAction::sign_out, {"Velmora", "Backup: SIGN OUT"}},
        {"", PowerAction::hibernate, {"Velmora", "Backup: HIBERNATE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        DueTaskRig rig;
        rig.given_settings(c.language);
        ScheduledTaskItem task = sample_task("1");
        task.title = "Backup";
        task.action = c.action;
        write_tasks(rig.data, {task});
        rig.at(3, 7, 30);
        rig.check.check();
        EXPECT_EQ(rig.notifications.requests(), std::vector<ShownNotification>{c.expected});
    }
}

TEST(DueTaskCheckTest, WithoutATaskFileNothingHappens) {
    DueTaskRig rig;
    rig.at(3, 7, 30);
    rig.check.check();
    EXPECT_TRUE(rig.events.emitted().empty());
    // Without stored tasks there is nothing to query, and the check must not create the file
    // either.
    EXPECT_TRUE(rig.scheduler.calls().empty());
    EXPECT_FALSE(tasks_file(rig.data));
}

// On the night the clocks go back the minutes from 01:00 to 01:59 come twice; a task at 01:30 fires at the
// first of them only, and the next night again.
TEST(DueTaskCheckTest, ADailyTaskFiresOnceOnTheNightTheClocksGoBack) {
    DueTaskRig rig;
    const testing::TransitionZone zone = testing::new_york_2025_zone();
    // The rig's own check uses a fixed offset and has no clock change, so this one takes the New
    // York zone and shares the other fakes.
    DueTaskCheck check{DueTaskContext{rig.store, rig.scheduler, rig.settings, rig.clock, zone, rig.notifier,
                                      rig.events, rig.power, rig.console}};
    write_tasks(rig.data, {sample_task("1", "01:30", "daily")});
    // 04:00 to 08:00 UTC on 2 November 2025: 00:00 EDT to 03:00 EST, with 01:00-01:59 twice.
    const Instant start = testing::utc_instant(2025, 11, 2, 4, 0, 0);
    for (auto passed = std::chrono::seconds{0}; passed < std::chrono::hours{4};
         passed += std::chrono::seconds{20}) {
        // Passes come every 20 seconds, three to a minute, 720 in all. 01:30 is reached at 05:30
        // UTC (EDT) and again at 06:30 UTC (EST), with an hour of other minutes between, so
        // remembering only the minute of the last pass would fire the task twice.
        rig.clock.set(start + passed);
        check.check();
    }
    EXPECT_EQ(rig.fired(), Strings{"1"});
    rig.clock.set(testing::utc_instant(2025, 11, 3, 6, 30, 0)); // 01:30 EST the next night
    check.check();
    EXPECT_EQ(rig.fired(), (Strings{"1", "1"}));
}

ScheduledTaskItem on_days(std::string id, std::string time, std::optional<std::vector<std::string>> days) {
    ScheduledTaskItem task = sample_task(std::move(id), std::move(time), "days");
    task.days = std::move(days);
    return task;
}

// Monday 3 March to Sunday 9 March 2025 at 23:00 local: each list fires on its days and no other; a list with
// a fault fires on none, and stays in the file as it was.
TEST(DueTaskCheckTest, ChosenDaysFireOnTheirDaysOnly) {
    DueTaskRig rig;
    write_tasks(rig.data, {on_days("sun-thu", "23:00", Strings{"sun", "mon", "tue", "wed", "thu"}),
                           on_days("sat", "23:00", Strings{"sat"}),
                           on_days("fri-mon-wed", "23:00", Strings{"fri", "mon", "wed"}),
                           on_days("none", "23:00", Strings{}), on_days("missing", "23:00", std::nullopt),
                           on_days("unknown", "23:00", Strings{"mon", "funday"}),
                           on_days("twice", "23:00", Strings{"tue", "tue"})});
    const std::optional<std::string> bytes = tasks_file(rig.data);
    std::vector<Strings> fired_per_day;
    for (unsigned day = 3; day <= 9; ++day) {
        rig.events.clear();
        rig.at(day, 23, 0, 5);
        rig.check.check();
        fired_per_day.push_back(rig.fired());
    }
    EXPECT_EQ(fired_per_day, (std::vector<Strings>{
                                 {"sun-thu", "fri-mon-wed"}, // Monday
                                 {"sun-thu"},
                                 {"sun-thu", "fri-mon-wed"},
                                 {"sun-thu"},
                                 {"fri-mon-wed"}, // Friday
                                 {"sat"},
                                 {"sun-thu"}, // Sunday
                             }));
    EXPECT_EQ(tasks_file(rig.data), bytes) << "repeating tasks stay enabled; the faulty ones are kept";
}

// On both nights the clocks change (New York, 2025: Sunday 9 March and Sunday 2 November), a Sunday task
// fires exactly when a daily task of the same time does, and a Saturday task does not fire.
TEST(DueTaskCheckTest, ChosenDaysFollowTheDailyTasksAcrossBothDaylightSavingNights) {
    const testing::TransitionZone zone = testing::new_york_2025_zone();
    for (const Instant night :
         {testing::utc_instant(2025, 3, 9, 4, 0, 0), testing::utc_instant(2025, 11, 2, 4, 0, 0)}) {
        DueTaskRig rig;
        DueTaskCheck check{DueTaskContext{rig.store, rig.scheduler, rig.settings, rig.clock, zone,
                                          rig.notifier, rig.events, rig.power, rig.console}};
        std::vector<ScheduledTaskItem> tasks;
        for (const char* time : {"01:30", "02:30", "03:30"}) {
            tasks.push_back(sample_task(std::string("daily ") + time, time, "daily"));
            tasks.push_back(on_days(std::string("sun ") + time, time, Strings{"sun"}));
            tasks.push_back(on_days(std::string("sat ") + time, time, Strings{"sat"}));
        }
        write_tasks(rig.data, tasks);
        for (auto passed = std::chrono::seconds{0}; passed < std::chrono::hours{5};
             passed += std::chrono::seconds{20}) {
            rig.clock.set(night + passed);
            check.check();
        }
        Strings daily;
        Strings sunday;
        for (const std::string& id : rig.fired()) {
            if (id.starts_with("daily "))
                daily.push_back(id.substr(6));
            else if (id.starts_with("sun "))
                sunday.push_back(id.substr(4));
            else
                ADD_FAILURE() << "fired on a Sunday: " << id;
        }
        EXPECT_EQ(sunday, daily);
        EXPECT_FALSE(daily.empty());
    }
}

} // namespace
} // namespace velmora
