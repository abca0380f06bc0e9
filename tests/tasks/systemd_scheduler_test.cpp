#include "core/atomic_file.h"
#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_process_runner.h"
#include "fakes/temp_dir.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "tasks/scheduler/systemd_scheduler.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FakeAutostart;
using testing::FakeClock;
using testing::FakeDataLocation;
using testing::FakeProcessRunner;
using testing::FixedOffsetZone;
using testing::new_york_2025_zone;
using testing::TempDir;
using testing::TransitionZone;
using testing::utc_instant;
using Arguments = std::vector<std::string>;

// The query tests compare this argument literally, so the set and order of the properties must
// match what the scheduler passes to "systemctl show".
constexpr const char* show_properties = "--property=LoadState,UnitFileState,NextElapseUSecRealtime";

// 22:00:00 local time on Saturday 1 March 2025, three hours east of UTC.
Instant saturday_22_00() {
    return utc_instant(2025, 3, 1, 19, 0, 0);
}

// Builds a shutdown task with only the schedule left to the caller. Leaving out target_date gives
// a task with no date, which for "once" makes the scheduler choose the day from the clock.
ScheduledTaskItem make_task(std::string id, std::string repeat, std::string target_time,
                            std::optional<std::string> target_date = std::nullopt, bool enabled = true) {
    ScheduledTaskItem task;
    task.id = std::move(id);
    task.title = "Backup";
    task.action = PowerAction::shutdown;
    task.target_time = std::move(target_time);
    task.target_date = std::move(target_date);
    task.repeat = std::move(repeat);
    task.enabled = enabled;
    task.created_at = "2025-03-01T18:00:00.000Z";
    return task;
}

// The full service text, so a comparison also catches an extra line or a changed blank line.
// exec_start is put in unescaped and must already be in unit file syntax.
std::string expected_service(const std::string& description, const std::string& exec_start) {
    return "[Unit]\nDescription=" + description + "\n\n[Service]\nType=oneshot\nExecStart=" + exec_start +
           "\n";
}

// unit_base goes in without a suffix because the Unit= line adds ".service" itself.
// "velmora-task-5" therefore yields "Unit=velmora-task-5.service", the partner the timer
// activates.
std::string expected_timer(const std::string& description, const std::string& on_calendar,
                           const std::string& unit_base) {
    return "[Unit]\nDescription=" + description + "\n\n[Timer]\nOnCalendar=" + on_calendar +
           "\nAccuracySec=1s\nUnit=" + unit_base + ".service\n\n[Install]\nWantedBy=timers.target\n";
}

// Each test gets a fresh fixture, so unit files, settings and recorded calls never carry over from
// one test to the next.
class SystemdSchedulerTest : public ::testing::Test {
protected:
    // Nothing in the fixture creates this folder. Tests rely on that: its absence after a refused
    // call proves that the refusal came before any write.
    fs::path unit_folder() const { return m_config_home.path() / "systemd" / "user"; }

    // Returning an optional lets a test compare it directly with the expected text: an empty
    // result is simply unequal and fails the check instead of being dereferenced.
    std::optional<std::string> unit_file(const std::string& name) const {
        return read_whole_file(unit_folder() / name);
    }

    // Replaces the whole settings file, starting from default settings, so values from an earlier
    // call do not survive. ASSERT_TRUE needs a function returning void, and it leaves only this
    // helper, not the calling test.
    void store_settings(bool dry_run, bool forced_shutdown) {
        AppSettings settings;
        settings.dry_run = dry_run;
        settings.forced_shutdown = forced_shutdown;
        ASSERT_TRUE(
            write_file_atomically(m_data.app_data_dir() / "settings.json", settings_file_text(settings)));
    }

    // The argument lists of every run, each checked to be a "systemctl --user" call, without those two words.
    std::vector<Arguments> systemctl_calls() const {
        std::vector<Arguments> calls;
        for (const auto& call : m_processes.runs()) {
            EXPECT_EQ(call.program, "systemctl");
            EXPECT_FALSE(call.arguments.empty());
            // EXPECT_FALSE above records a failure but does not stop, so emptiness is tested again
            // before front() is called.
            if (call.arguments.empty() || call.arguments.front() != "--user") {
                ADD_FAILURE() << "not a user manager call";
                continue;
            }
            // Skips the leading "--user", so expectations list only the command and its operands,
            // such as {"enable", "velmora-task-1.timer"}.
            calls.emplace_back(call.arguments.begin() + 1, call.arguments.end());
        }
        return calls;
    }

    // Members are built in declaration order and the later ones use the earlier ones: m_settings
    // takes the data folder and autostart fakes, and m_scheduler needs unit_folder(), which reads
    // m_config_home. Moving m_scheduler up would hand it objects that are not constructed yet.
    TempDir m_config_home;
    FakeDataLocation m_data;
    FakeAutostart m_autostart;
    SettingsStore m_settings{m_data, m_autostart};
    FakeProcessRunner m_processes;
    // The clock holds UTC and the zone adds three hours, so 19:00 UTC is 22:00 for the scheduler.
    // Tests move the time with m_clock.set().
    FakeClock m_clock{saturday_22_00()};
    FixedOffsetZone m_zone{std::chrono::hours{3}};
    SystemdScheduler m_scheduler{unit_folder(), m_processes, m_settings, m_clock, m_zone};
};

// Title and creation time carry line breaks and unit file syntax. Comparing the complete files
// shows that neither reaches the units: a line break copied into Description= would start a new
// line that systemd parses as a directive.
TEST_F(SystemdSchedulerTest, RegistrationWritesBothUnitsWithNoTextOfTheTaskButItsIdAndTime) {
    ScheduledTaskItem task = make_task("17", "daily", "07:30");
    task.title = "Backup\nExecStart=/bin/rm -rf %h\n[Service]";
    task.created_at = "x\ny";

    Result<std::string> registered = m_scheduler.register_scheduled_task(task);

    ASSERT_TRUE(registered) << registered.error();
    // The message speaks of the Windows Task Scheduler on Linux too, and uses the Velmora_Task_
    // name rather than the unit's file name. The two names are separate: Velmora_Task_17 is the
    // entry, velmora-task-17 the unit.
    EXPECT_EQ(*registered, "Task Velmora_Task_17 successfully registered in Windows Task Scheduler");
    EXPECT_EQ(unit_file("velmora-task-17.service"), "[Unit]\n"
                                                    "Description=Velmora task 17\n"
                                                    "\n"
                                                    "[Service]\n"
                                                    "Type=oneshot\n"
                                                    "ExecStart=/usr/bin/systemctl poweroff\n");
    EXPECT_EQ(unit_file("velmora-task-17.timer"), "[Unit]\n"
                                                  "Description=Velmora task 17\n"
                                                  "\n"
                                                  "[Timer]\n"
                                                  "OnCalendar=*-*-* 07:30:00\n"
                                                  "AccuracySec=1s\n"
                                                  "Unit=velmora-task-17.service\n"
                                                  "\n"
                                                  "[Install]\n"
                                                  "WantedBy=timers.target\n");
    // Only the two unit files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(unit_folder()), fs::directory_iterator()), 2);

    // Registering again is how an entry is updated: both files are replaced.
    task.action = PowerAction::restart;
    // Action and time both change, so the service and the timer each have to be rewritten; a
    // scheduler that replaced just one of them would fail one of the two checks below.
    task.target_time = "08:05";
    ASSERT_TRUE(m_scheduler.register_scheduled_task(task));
    EXPECT_EQ(unit_file("velmora-task-17.service"),
              expected_service("Velmora task 17", "/usr/bin/systemctl reboot"));
    EXPECT_EQ(unit_file("velmora-task-17.timer"),
              expected_timer("Velmora task 17", "*-*-* 08:05:00", "velmora-task-17"));
}

// One row: the clock is set to now, a task is registered from the three schedule fields, and
// on_calendar is the value expected after "OnCalendar=".
struct CalendarCase {
    const char* label;
    Instant now;
    const char* repeat;
    const char* target_time;
    std::optional<std::string> target_date;
    const char* on_calendar;
};

// "daily" and "weekdays" need no date and ignore one that is given. Any other repeat is treated as
// "once": a readable date is used as it is, even a past one, and otherwise the next occurrence of
// the time is taken from the clock.
TEST_F(SystemdSchedulerTest, OnCalendarFollowsTheRepeatAndTheFirstDateRules) {
    const Instant saturday = saturday_22_00();
    // Without a date, a time must lie strictly ahead to count for today. At 22:00:00 local,
    // "23:00" gives 1 March, while "22:00" and "21:59" give 2 March; at 21:59:59.5, "22:00" is
    // still today. The impossible 30 February uses 21:00, already past, so it lands on 2 March. In
    // the last row 21:00 UTC on 31 December is already 00:00 on 1 January local, so 23:30 falls on
    // 1 January: the date comes from the local day, not the UTC one.
    const CalendarCase cases[] = {
        {"daily", saturday, "daily", "07:30", std::nullopt, "*-*-* 07:30:00"},
        {"daily ignores a date", saturday, "daily", "07:30", "2025-03-07", "*-*-* 07:30:00"},
        {"weekdays", saturday, "weekdays", "07:30", std::nullopt, "Mon..Fri *-*-* 07:30:00"},
        {"hour without leading zero", saturday, "daily", "7:05", std::nullopt, "*-*-* 07:05:00"},
        {"once, year-month-day", saturday, "once", "23:00", "2025-03-07", "2025-03-07 23:00:00"},
        {"once, day/month/year, trimmed", saturday, "once", "23:00", " 07/03/2025\t", "2025-03-07 23:00:00"},
        {"once, date in the past kept", saturday, "once", "23:00", "2024-12-31", "2024-12-31 23:00:00"},
        {"once, no date, time ahead", saturday, "once", "23:00", std::nullopt, "2025-03-01 23:00:00"},
        {"once, no date, time now", saturday, "once", "22:00", std::nullopt, "2025-03-02 22:00:00"},
        {"once, no date, time past", saturday, "once", "21:59", std::nullopt, "2025-03-02 21:59:00"},
        {"once, no date, half a second before", saturday - std::chrono::milliseconds{500}, "once", "22:00",
         std::nullopt, "2025-03-01 22:00:00"},
        {"once, unreadable date as if absent", saturday, "once", "23:00", "07.03.2025",
         "2025-03-01 23:00:00"},
        {"once, impossible date as if absent", saturday, "once", "21:00", "2025-02-30",
         "2025-03-02 21:00:00"},
        {"any other repeat is once", saturday, "weekly", "23:00", "2025-03-07", "2025-03-07 23:00:00"},
        {"tomorrow across a year end", utc_instant(2025, 12, 31, 21, 0, 0), "once", "23:30", std::nullopt,
         "2026-01-01 23:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The clock has to be set before registering, since a date chosen from the clock is fixed
        // into the timer file at that moment. All rows share id 5, so each registration overwrites
        // the timer of the row before.
        m_clock.set(c.now);
        ASSERT_TRUE(
            m_scheduler.register_scheduled_task(make_task("5", c.repeat, c.target_time, c.target_date)));
        EXPECT_EQ(unit_file("velmora-task-5.timer"),
                  expected_timer("Velmora task 5", c.on_calendar, "velmora-task-5"));
    }
}

// The reload comes first because the manager does not see new or changed unit files until then. An
// enabled timer is restarted rather than just started: starting a timer that is already active
// does nothing, so an updated OnCalendar might not take effect. "disable --now" removes the boot
// link and stops the timer in one call.
TEST_F(SystemdSchedulerTest, EnabledTasksAreEnabledAndRestartedDisabledOnesDisabledAndStopped) {
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30", std::nullopt, true)));
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("2", "daily", "07:30", std::nullopt, false)));

    EXPECT_EQ(systemctl_calls(), (std::vector<Arguments>{{"daemon-reload"},
                                                         {"enable", "velmora-task-1.timer"},
                                                         {"restart", "velmora-task-1.timer"},
                                                         {"daemon-reload"},
                                                         {"disable", "--now", "velmora-task-2.timer"}}));
}

TEST_F(SystemdSchedulerTest, RegistrationFailsOnlyWhenTheFilesOrTheReloadFail) {
    // The state change after the reload is ignored, as on Windows.
    m_processes.queue_exit(0);
    // The queue answers three runs in order: the reload succeeds, "enable" exits with 1, and
    // "restart" cannot start at all. Registration still succeeds. Had the restart been skipped,
    // its queued failure would be left over for the next reload, and the next expectation would
    // see a different message.
    m_processes.queue_exit(1, "", "Failed to enable unit: Access denied\n");
    m_processes.queue_run_start_failure();
    EXPECT_TRUE(m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30")));

    // Standard error wins over standard output and is passed on unchanged, including its final
    // line break.
    m_processes.queue_exit(1, "ignored output", "Failed to connect to bus: No medium found\n");
    Result<std::string> refused = m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Task registration failed: Failed to connect to bus: No medium found\n");

    // Standard error holding only whitespace counts as empty, so the text comes from standard
    // output instead.
    m_processes.queue_exit(1, "only on standard output", " \n");
    refused = m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Task registration failed: only on standard output");

    // A process that cannot start has no output to quote. It gets its own prefix, "Failed to
    // invoke systemctl: ", which tells it apart from a systemctl that ran and refused.
    m_processes.queue_run_start_failure("No such file or directory");
    refused = m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to invoke systemctl: No such file or directory");

    // A failed reload stops before the state change.
    m_processes.clear_calls();
    m_processes.queue_exit(1, "", "reload failed");
    ASSERT_FALSE(m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30")));
    // A single call proves the early stop: an enabled task would otherwise add "enable" and
    // "restart".
    EXPECT_EQ(systemctl_calls(), (std::vector<Arguments>{{"daemon-reload"}}));
}

TEST_F(SystemdSchedulerTest, AnUnwritableUnitFolderFailsTheRegistrationBeforeAnyProcess) {
    // A file where the folder should be.
    fs::create_directories(unit_folder().parent_path());
    // Writing a regular file at the folder's path makes creating the folder fail. The parent
    // directories have to exist first so that this file can be written.
    ASSERT_TRUE(write_file_atomically(unit_folder(), "not a folder"));

    Result<std::string> refused = m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30"));

    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Task registration failed: Cannot create ")) << refused.error();
    // Not even a reload is sent, as there would be no new unit for the manager to read.
    EXPECT_TRUE(m_processes.runs().empty());
}

// The rows cover an hour and a minute out of range, a missing or malformed minute, three hour
// digits, a leading space and trailing text. The last one would add a section header to the timer
// file if it were copied through. A one-digit hour such as "7:05" is not among them: it is
// accepted and padded to 07:05.
TEST_F(SystemdSchedulerTest, ATimeOfDayThatIsNotHhMmIsRefusedBeforeAnythingIsWritten) {
    for (const char* target_time :
         {"", "24:00", "12:60", "12", "12:5x", "123:00", " 12:00", "12:00\n[Service]"}) {
        SCOPED_TRACE(target_time);
        Result<std::string> refused =
            m_scheduler.register_scheduled_task(make_task("1", "daily", target_time));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Task registration failed: the time of day must be written HH:MM");
    }
    // The folder itself is absent, so the time is checked before the unit folder is created, not
    // just before the files are written.
    EXPECT_FALSE(fs::exists(unit_folder()));
    EXPECT_TRUE(m_processes.runs().empty());
}

// Inputs of systemd_exec_start and the exact command line it must return.
struct ExecStartCase {
    PowerAction action;
    bool forced;
    bool dry_run;
    const char* exec_start;
};

// systemd_exec_start depends only on its arguments, so no fixture is needed. Forcing changes just
// shutdown and restart, where --check-inhibitors=no makes systemctl ignore inhibitor locks; the
// other actions are given forced = true to show that it has no effect on them. The %u is a systemd
// specifier that the manager replaces with the user name, so it must reach the unit file
// literally.
TEST(SystemdExecStart, EachActionRunsItsLinuxFormAndDryRunOnlyEchoes) {
    const ExecStartCase cases[] = {
        {PowerAction::shutdown, false, false, "/usr/bin/systemctl poweroff"},
        {PowerAction::shutdown, true, false, "/usr/bin/systemctl --check-inhibitors=no poweroff"},
        {PowerAction::restart, false, false, "/usr/bin/systemctl reboot"},
        {PowerAction::restart, true, false, "/usr/bin/systemctl --check-inhibitors=no reboot"},
        {PowerAction::sleep, true, false, "/usr/bin/systemctl suspend"},
        {PowerAction::hibernate, true, false, "/usr/bin/systemctl hibernate"},
        {PowerAction::lock, true, false, "/usr/bin/loginctl lock-sessions"},
        {PowerAction::sign_out, true, false, "/usr/bin/loginctl terminate-user %u"},
        {PowerAction::turn_off_display, true, false, "/usr/bin/xset dpms force off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(json_name(c.action)) + (c.forced ? " forced" : ""));
        EXPECT_EQ(systemd_exec_start(c.action, c.forced, c.dry_run), c.exec_start);
    }
    // Dry run overrides both other arguments: whatever the action and the forced flag, the unit
    // only prints a line. The quotes belong to the value, because systemd splits ExecStart at
    // unquoted spaces.
    for (PowerAction action : all_power_actions) {
        for (bool forced : {false, true})
            EXPECT_EQ(systemd_exec_start(action, forced, true),
                      "/bin/echo \"[Velmora Dry Run] Scheduled action simulated\"");
    }
}

// The settings file is written after the fixture has built the scheduler, and changed again
// between two registrations. Both changes show up, so the settings are looked up at each
// registration. A unit already on disk keeps its command until it is registered again.
TEST_F(SystemdSchedulerTest, TheServiceTakesDryRunAndForcedShutdownFromTheSettings) {
    store_settings(false, true);
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30")));
    EXPECT_EQ(unit_file("velmora-task-1.service"),
              expected_service("Velmora task 1", "/usr/bin/systemctl --check-inhibitors=no poweroff"));

    // With both settings on, dry run wins and no trace of the forced form remains.
    store_settings(true, true);
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30")));
    EXPECT_EQ(
        unit_file("velmora-task-1.service"),
        expected_service("Velmora task 1", "/bin/echo \"[Velmora Dry Run] Scheduled action simulated\""));
}

// output is a Result so that a row can also stand for a systemctl that never started; an empty
// answer means the entry is reported as not existing.
struct QueryCase {
    const char* label;
    Result<ProcessOutput> output;
    std::optional<TaskQueryInfo> answer;
};

// The answer comes from "Key=value" lines found by key, so their order and a trailing carriage
// return do not matter. LoadState decides whether there is an entry at all, UnitFileState gives
// "Ready" or "Disabled", and an empty or absent next elapse becomes "N/A". Output from a run with
// a non-zero exit is ignored even if it looks complete.
TEST_F(SystemdSchedulerTest, QueryMapsTheTimersStateToTheWindowsWords) {
    using testing::process_exited;
    using testing::process_not_started;
    const QueryCase cases[] = {
        {"enabled",
         process_exited(0, "NextElapseUSecRealtime=Sun 2025-03-02 07:30:00 +03\n"
                           "LoadState=loaded\nUnitFileState=enabled\n"),
         TaskQueryInfo{"Velmora_Task_17", "Sun 2025-03-02 07:30:00 +03", "Ready"}},
        {"enabled for this boot",
         process_exited(0, "LoadState=loaded\r\nUnitFileState=enabled-runtime\r\n"
                           "NextElapseUSecRealtime=Sun 2025-03-02 07:30:00 +03\r\n"),
         TaskQueryInfo{"Velmora_Task_17", "Sun 2025-03-02 07:30:00 +03", "Ready"}},
        {"disabled, no next elapse",
         process_exited(0, "LoadState=loaded\nUnitFileState=disabled\nNextElapseUSecRealtime=\n"),
         TaskQueryInfo{"Velmora_Task_17", "N/A", "Disabled"}},
        {"next elapse not printed", process_exited(0, "LoadState=loaded\nUnitFileState=enabled\n"),
         TaskQueryInfo{"Velmora_Task_17", "N/A", "Ready"}},
        {"not loaded", process_exited(0, "LoadState=not-found\nUnitFileState=\nNextElapseUSecRealtime=\n"),
         std::nullopt},
        {"no load state", process_exited(0, "UnitFileState=enabled\n"), std::nullopt},
        {"non-zero exit", process_exited(1, "LoadState=loaded\nUnitFileState=enabled\n", "Failed to connect"),
         std::nullopt},
        {"cannot start", process_not_started(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Without this, calls recorded for earlier rows would remain and the comparison with a
        // single "show" call would fail from the second row on.
        m_processes.clear_calls();
        m_processes.queue_run_result(c.output);
        EXPECT_EQ(m_scheduler.query_scheduled_task("17"), c.answer);
        EXPECT_EQ(systemctl_calls(),
                  (std::vector<Arguments>{{"show", "velmora-task-17.timer", show_properties}}));
    }
}

// Callers may pass a bare id or a full entry name. "17" and "Velmora_Task_17" lead to the same
// unit, while "Velmora_Timer" leads to velmora-timer. The handler installed here answers each run
// alike, so one test can mix several commands without queueing results.
TEST_F(SystemdSchedulerTest, FullNamesAddressTheirOwnUnits) {
    m_processes.on_run([](const std::string&, const Arguments&) {
        return testing::process_exited(0, "LoadState=loaded\nUnitFileState=enabled\n");
    });
    EXPECT_EQ(m_scheduler.query_scheduled_task("Velmora_Timer"),
              (TaskQueryInfo{"Velmora_Timer", "N/A", "Ready"}));
    EXPECT_EQ(m_scheduler.query_scheduled_task("Velmora_Task_17"),
              (TaskQueryInfo{"Velmora_Task_17", "N/A", "Ready"}));
    EXPECT_TRUE(m_scheduler.change_scheduled_task_state("Velmora_Timer", false));
    EXPECT_TRUE(m_scheduler.run_scheduled_task("Velmora_Task_17"));

    // Queries and state changes address the .timer unit, whereas running addresses the .service,
    // which performs the action at once instead of arming the schedule.
    EXPECT_EQ(systemctl_calls(),
              (std::vector<Arguments>{{"show", "velmora-timer.timer", show_properties},
                                      {"show", "velmora-task-17.timer", show_properties},
                                      {"disable", "--now", "velmora-timer.timer"},
                                      {"start", "--no-block", "velmora-task-17.service"}}));

    // A name with the prefix that is neither the timer nor a task maps to no unit.
    m_processes.clear_calls();
    // The prefix keeps such a name from being taken as a plain id, which "Velmora_Other" would
    // otherwise be by its characters alone.
    EXPECT_EQ(m_scheduler.query_scheduled_task("Velmora_Other"), std::nullopt);
    EXPECT_FALSE(m_scheduler.delete_scheduled_task("Velmora_Other"));
    EXPECT_TRUE(m_processes.runs().empty());
}

// The order is disable, remove, reload. Disabling with --now comes first, while the unit file
// still exists for systemctl to work on; the reload comes last so that the manager forgets the
// removed files.
TEST_F(SystemdSchedulerTest, DeletionDisablesRemovesBothUnitsAndReloads) {
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("17", "daily", "07:30")));
    // Registers the timer's pair next to the task's, so that deleting one can be shown to leave
    // the other alone.
    ASSERT_TRUE(
        m_scheduler.register_timer_task(PowerAction::sleep, to_local(saturday_22_00(), m_zone), false));
    // Drops the calls made by the two registrations, leaving only those of the deletion to
    // compare.
    m_processes.clear_calls();

    Result<std::string> deleted = m_scheduler.delete_scheduled_task("17");

    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, "Deleted task Velmora_Task_17");
    EXPECT_FALSE(fs::exists(unit_folder() / "velmora-task-17.service"));
    EXPECT_FALSE(fs::exists(unit_folder() / "velmora-task-17.timer"));
    EXPECT_EQ(systemctl_calls(),
              (std::vector<Arguments>{{"disable", "--now", "velmora-task-17.timer"}, {"daemon-reload"}}));
    // The timer's entry is another pair of units and stays.
    EXPECT_TRUE(fs::exists(unit_folder() / "velmora-timer.timer"));

    m_processes.clear_calls();
    deleted = m_scheduler.delete_scheduled_task("Velmora_Timer");
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, "Deleted task Velmora_Timer");
    EXPECT_FALSE(fs::exists(unit_folder() / "velmora-timer.service"));
    EXPECT_FALSE(fs::exists(unit_folder() / "velmora-timer.timer"));
    EXPECT_EQ(systemctl_calls(),
              (std::vector<Arguments>{{"disable", "--now", "velmora-timer.timer"}, {"daemon-reload"}}));
}

// Nothing was registered, so systemctl's complaint means the wanted state already holds. Deleting
// can therefore be repeated without an error, and systemctl's text is appended unchanged for the
// caller to show.
TEST_F(SystemdSchedulerTest, DeletingAMissingEntryIsASuccessWithSystemctlsText) {
    m_processes.queue_exit(1, "",
                           "Failed to disable unit: Unit file velmora-task-17.timer does not exist.\n");

    Result<std::string> deleted = m_scheduler.delete_scheduled_task("17");

    ASSERT_TRUE(deleted);
    EXPECT_EQ(*deleted, "Task not found or already deleted: Failed to disable unit: Unit file "
                        "velmora-task-17.timer does not exist.\n");
    // No reload follows, since no unit file was removed.
    EXPECT_EQ(systemctl_calls(), (std::vector<Arguments>{{"disable", "--now", "velmora-task-17.timer"}}));
}

TEST_F(SystemdSchedulerTest, DeletionFailuresAreReported) {
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("17", "daily", "07:30")));

    // systemctl cannot start: nothing was changed, the files stay.
    m_processes.queue_run_start_failure("No such file or directory");
    Result<std::string> deleted = m_scheduler.delete_scheduled_task("17");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "Failed to delete schtasks task: No such file or directory");
    EXPECT_TRUE(fs::exists(unit_folder() / "velmora-task-17.timer"));

    // The user manager cannot be told: the files still go, so the entry never comes back, and the failure is
    // the result.
    m_processes.queue_exit(1, "", "Failed to connect to bus: No medium found\n");
    // The exit code is 1 here as in the test for a missing entry, yet the result is a failure: the
    // exit code alone does not decide. The files are still present at this point because the
    // previous attempt left them in place.
    deleted = m_scheduler.delete_scheduled_task("17");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "Failed to connect to bus: No medium found\n");
    EXPECT_FALSE(fs::exists(unit_folder() / "velmora-task-17.timer"));
    EXPECT_FALSE(fs::exists(unit_folder() / "velmora-task-17.service"));

    // A failed reload after the removal.
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("17", "daily", "07:30")));
    // The first result answers "disable --now" and the second the reload. They are queued after
    // the registration above, which would otherwise have consumed them.
    m_processes.queue_exit(0);
    m_processes.queue_exit(1, "", "reload refused");
    deleted = m_scheduler.delete_scheduled_task("17");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), "reload refused");
}

// The unit files stay as they are, so no reload is sent. Id 17 was never registered here and the
// command still goes out: the scheduler leaves it to systemctl to say that the unit is missing.
// Unlike in a task's registration, a failed enable is returned to the caller.
TEST_F(SystemdSchedulerTest, StateChangeEnablesOrDisablesTheTimerAndReportsFailures) {
    EXPECT_TRUE(m_scheduler.change_scheduled_task_state("17", true));
    EXPECT_TRUE(m_scheduler.change_scheduled_task_state("17", false));
    EXPECT_EQ(systemctl_calls(), (std::vector<Arguments>{{"enable", "--now", "velmora-task-17.timer"},
                                                         {"disable", "--now", "velmora-task-17.timer"}}));

    // systemctl's own text is returned without a prefix; just the failure to start the process
    // gets one, as the next case shows.
    m_processes.queue_exit(1, "", "Failed to enable unit: Unit file velmora-task-17.timer does not exist.\n");
    Status changed = m_scheduler.change_scheduled_task_state("17", true);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "Failed to enable unit: Unit file velmora-task-17.timer does not exist.\n");

    m_processes.queue_run_start_failure("Permission denied");
    changed = m_scheduler.change_scheduled_task_state("17", true);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), "Failed to change task state: Permission denied");
}

// --no-block makes systemctl return once the start job is queued, so "triggered successfully" says
// nothing about how the action itself ended.
TEST_F(SystemdSchedulerTest, RunQueuesTheServiceAndReportsFailures) {
    Result<std::string> ran = m_scheduler.run_scheduled_task("17");
    ASSERT_TRUE(ran);
    EXPECT_EQ(*ran, "Task Velmora_Task_17 triggered successfully");
    EXPECT_EQ(systemctl_calls(),
              (std::vector<Arguments>{{"start", "--no-block", "velmora-task-17.service"}}));

    m_processes.queue_exit(
        5, "", "Failed to start velmora-task-17.service: Unit velmora-task-17.service not found.\n");
    ran = m_scheduler.run_scheduled_task("17");
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(),
              "Failed to start velmora-task-17.service: Unit velmora-task-17.service not found.\n");

    m_processes.queue_run_start_failure("Permission denied");
    ran = m_scheduler.run_scheduled_task("17");
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "Failed to execute task: Permission denied");
}

// The id becomes part of file names and of systemctl arguments, so it is limited to a fixed set of
// characters. The rows try path separators, a line break, a space, a dot that could imitate a unit
// suffix, bytes outside ASCII, an empty id and one of 65 characters, one over the limit.
TEST_F(SystemdSchedulerTest, UnsafeIdsAreRefusedBeforeAnyFileOrProcess) {
    const std::string too_long(65, 'a');
    const std::string unsafe_text = "Task ID must be 1 to 64 letters, digits, '-' or '_'";
    for (const std::string& id :
         {std::string("../x"), std::string("a\nb"), too_long, std::string(""), std::string("a b"),
          std::string("x.timer"), std::string("x/y"), std::string("caf\xC3\xA9")}) {
        SCOPED_TRACE(id);
        Result<std::string> registered = m_scheduler.register_scheduled_task(make_task(id, "daily", "07:30"));
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(), "Task registration failed: " + unsafe_text);

        // Each id is tried bare and behind the task prefix, so the part after the prefix has to
        // pass the same check. For the empty id the second form is just "Velmora_Task_", which is
        // refused as well. Only registration puts "Task registration failed: " before the message.
        for (const std::string& id_or_name : {id, "Velmora_Task_" + id}) {
            EXPECT_EQ(m_scheduler.query_scheduled_task(id_or_name), std::nullopt);
            Result<std::string> deleted = m_scheduler.delete_scheduled_task(id_or_name);
            ASSERT_FALSE(deleted);
            EXPECT_EQ(deleted.error(), unsafe_text);
            Status changed = m_scheduler.change_scheduled_task_state(id_or_name, true);
            ASSERT_FALSE(changed);
            EXPECT_EQ(changed.error(), unsafe_text);
            Result<std::string> ran = m_scheduler.run_scheduled_task(id_or_name);
            ASSERT_FALSE(ran);
            EXPECT_EQ(ran.error(), unsafe_text);
        }
    }
    EXPECT_FALSE(fs::exists(unit_folder()));
    EXPECT_TRUE(m_processes.runs().empty());

    // The longest id and every allowed character are accepted.
    const std::string longest(64, 'Z');
    // 64 characters is the last accepted length, and the second id has samples from every
    // permitted group: both letter cases, digits, hyphen and underscore.
    for (const std::string& id : {longest, std::string("aZ09-_")}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(m_scheduler.register_scheduled_task(make_task(id, "daily", "07:30")));
        EXPECT_TRUE(fs::exists(unit_folder() / ("velmora-task-" + id + ".timer")));
    }
}

// target is the moment the timer ends, and on_calendar the UTC text expected in its mirror.
struct MirrorCase {
    const char* label;
    Instant target;
    const char* on_calendar;
};

// The mirror names one instant and is written in UTC, whatever the local zone (here three hours east).
TEST_F(SystemdSchedulerTest, TheTimerMirrorFiresAtTheTargetSecondNeverBefore) {
    // The calendar text holds whole seconds, so any fraction is rounded up; cutting it off would
    // fire early. 19:59:59.25 becomes 20:00:00, and a single nanosecond past 19:30:15 gives
    // 19:30:16. The carry can also change the date, but only at UTC midnight: 20:59:59.5 UTC
    // rounds to midnight local time and still keeps 1 March.
    const MirrorCase cases[] = {
        {"a whole second is kept", utc_instant(2025, 3, 1, 19, 30, 15), "2025-03-01 19:30:15 UTC"},
        {"a fraction rounds up", utc_instant(2025, 3, 1, 19, 59, 59, 250'000'000), "2025-03-01 20:00:00 UTC"},
        {"a nanosecond rounds up", utc_instant(2025, 3, 1, 19, 30, 15, 1), "2025-03-01 19:30:16 UTC"},
        {"local midnight is not the date line", utc_instant(2025, 3, 1, 20, 59, 59, 500'000'000),
         "2025-03-01 21:00:00 UTC"},
        {"across midnight in UTC", utc_instant(2025, 3, 1, 23, 59, 59, 500'000'000),
         "2025-03-02 00:00:00 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_processes.clear_calls();
        Result<std::string> registered =
            m_scheduler.register_timer_task(PowerAction::restart, to_local(c.target, m_zone), true);
        ASSERT_TRUE(registered) << registered.error();
        EXPECT_EQ(*registered, "Windows Task Scheduler successfully registered task: Velmora_Timer");
        EXPECT_EQ(unit_file("velmora-timer.timer"),
                  expected_timer("Velmora timer", c.on_calendar, "velmora-timer"));
        // No settings file exists in this test, so the forced form comes from the last argument of
        // register_timer_task. Tasks take that choice from the settings instead.
        EXPECT_EQ(unit_file("velmora-timer.service"),
                  expected_service("Velmora timer", "/usr/bin/systemctl --check-inhibitors=no reboot"));
        EXPECT_EQ(systemctl_calls(), (std::vector<Arguments>{{"daemon-reload"},
                                                             {"enable", "velmora-timer.timer"},
                                                             {"restart", "velmora-timer.timer"}}));
    }
}

TEST_F(SystemdSchedulerTest, AMirrorInsideTheRepeatedHourNamesItsOwnOccurrence) {
    // New York falls back at 02:00 on 2 November 2025, so 01:30 local happens twice: at 05:30 UTC (-04:00)
    // and at 06:30 UTC (-05:00). As local wall time both would be "2025-11-02 01:30:00", which the user
    // manager may read as the earlier one, an hour before the timer ends.
    const TransitionZone new_york = new_york_2025_zone();
    m_clock.set(utc_instant(2025, 11, 2, 4, 0)); // 00:00 local
    // A second scheduler over the same folder, runner and settings, differing from the fixture's
    // only in its zone.
    SystemdScheduler scheduler{unit_folder(), m_processes, m_settings, m_clock, new_york};
    // Both 01:30 targets show the same wall time but must give 05:30 and 06:30 UTC, so the local
    // value passed in has to keep enough to tell them apart. In the last row 06:59:59.2 rounds up
    // to 07:00:00 UTC.
    const MirrorCase cases[] = {
        {"first 01:30", utc_instant(2025, 11, 2, 5, 30), "2025-11-02 05:30:00 UTC"},
        {"second 01:30", utc_instant(2025, 11, 2, 6, 30), "2025-11-02 06:30:00 UTC"},
        {"second 01:59:59 and a fraction", utc_instant(2025, 11, 2, 6, 59, 59, 200'000'000),
         "2025-11-02 07:00:00 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(
            scheduler.register_timer_task(PowerAction::shutdown, to_local(c.target, new_york), false));
        EXPECT_EQ(unit_file("velmora-timer.timer"),
                  expected_timer("Velmora timer", c.on_calendar, "velmora-timer"));
    }

    // A task follows the local clock, so its entry stays in local wall time.
    ASSERT_TRUE(scheduler.register_scheduled_task(make_task("3", "once", "01:30")));
    // The clock stands at 00:00 local, so 01:30 is still ahead and the date is the same day. With
    // no "UTC" suffix, systemd reads the value in the local zone.
    EXPECT_EQ(unit_file("velmora-task-3.timer"),
              expected_timer("Velmora task 3", "2025-11-02 01:30:00", "velmora-task-3"));
}

TEST_F(SystemdSchedulerTest, TheTimerMirrorTakesDryRunFromTheSettingsAndReportsEveryStep) {
    store_settings(true, false);
    // Five minutes after the fixture's clock, that is 22:05 local time.
    LocalDateTime target = to_local(saturday_22_00() + std::chrono::minutes{5}, m_zone);
    // Forced is passed as true, yet the service only echoes: the dry run setting takes precedence
    // for the mirror too.
    ASSERT_TRUE(m_scheduler.register_timer_task(PowerAction::shutdown, target, true));
    EXPECT_EQ(
        unit_file("velmora-timer.service"),
        expected_service("Velmora timer", "/bin/echo \"[Velmora Dry Run] Scheduled action simulated\""));

    m_processes.queue_exit(0);
    // This answers "enable", after the reload has succeeded. For a task the same failure would be
    // ignored, but for the mirror it becomes the result, without the prefix "Task registration
    // failed: ".
    m_processes.queue_exit(1, "", "Failed to enable unit: Access denied\n");
    Result<std::string> refused = m_scheduler.register_timer_task(PowerAction::shutdown, target, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to enable unit: Access denied\n");

    // Here the very first command, the reload, cannot start; the wording is the same as for a
    // task.
    m_processes.queue_run_start_failure("No such file or directory");
    refused = m_scheduler.register_timer_task(PowerAction::shutdown, target, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Failed to invoke systemctl: No such file or directory");
}

// Chosen days go into OnCalendar in week order, whatever order the list has; a list with a fault gets no
// units at all.
TEST_F(SystemdSchedulerTest, ChosenDaysAreTheCalendarsDaysAndAFaultyListIsNotRegistered) {
    struct Case {
        std::vector<std::string> days;
        const char* on_calendar;
    };
    const Case cases[] = {
        {{"sun", "mon", "tue", "wed", "thu"}, "Sun,Mon,Tue,Wed,Thu *-*-* 23:00:00"},
        {{"sat"}, "Sat *-*-* 23:00:00"},
        {{"fri", "mon", "wed"}, "Mon,Wed,Fri *-*-* 23:00:00"},
        {{"sat", "sun", "mon", "tue", "wed", "thu", "fri"}, "Sun,Mon,Tue,Wed,Thu,Fri,Sat *-*-* 23:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_calendar);
        ScheduledTaskItem task = make_task("5", "days", "23:00");
        task.days = c.days;
        ASSERT_TRUE(m_scheduler.register_scheduled_task(task));
        EXPECT_EQ(unit_file("velmora-task-5.timer"),
                  expected_timer("Velmora task 5", c.on_calendar, "velmora-task-5"));
    }

    ScheduledTaskItem faulty = make_task("6", "days", "23:00");
    faulty.days = std::vector<std::string>{"mon", "mon"};
    Result<std::string> refused = m_scheduler.register_scheduled_task(faulty);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Task registration failed: اليوم 'mon' مختار مرتين في أيام المهمة");
    EXPECT_FALSE(unit_file("velmora-task-6.timer"));
}

} // namespace
} // namespace velmora
