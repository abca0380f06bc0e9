#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_process_runner.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "tasks/scheduler/schtasks_scheduler.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeAutostart;
using testing::FakeClock;
using testing::FakeDataLocation;
using testing::FakeProcessRunner;
using testing::ProcessCall;
using testing::TransitionZone;
using testing::utc_instant;
using Strings = std::vector<std::string>;

// Used only to check the start and the length of the two PowerShell lines; those spell the prefix
// out again, so they stay independent of this constant.
constexpr const char* powershell_prefix =
    "powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command";
constexpr const char* sleep_line =
    "powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command \"Add-Type -AssemblyName "
    "System.Windows.Forms; [System.Windows.Forms.Application]::SetSuspendState("
    "[System.Windows.Forms.PowerState]::Suspend, $false, $false)\"";
// The last piece needs its own raw string delimiter because its text contains a bracket followed
// by a quote, which would end a plain raw string. The backslashes before the inner quotes are part
// of the expected text.
constexpr const char* display_off_line =
    R"(powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command "(Add-Type '[DllImport(\"user32.dll\")])"
    R"(public static extern int SendMessage(int h,int m,int w,int l);' -Name W -Pas)::SendMessage(0xffff,0x0112,)"
    R"line(0xf170,2)")line";
constexpr const char* dry_run_line = "cmd.exe /c echo [Velmora Dry Run] Scheduled action simulated";
// The format named in this text is what sets off the month-first retry. The line break at the end
// stays, because error output is passed on untrimmed.
constexpr const char* month_first_complaint =
    "ERROR: Invalid Start Date (Date should be in \"MM/DD/YYYY\" format).\r\n";

// The test zone is three hours east of UTC.
constexpr auto zone_offset = 3h;

// Builds the instant as if the digits were UTC and then takes off the offset: 22:00 local becomes
// 19:00 UTC. It holds only for the fixed test zone, so the daylight saving test builds its instant
// directly.
Instant local_instant(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second = 0, std::uint32_t nanosecond = 0) {
    return utc_instant(year, month, day, hour, minute, second, nanosecond) - zone_offset;
}

ProcessCall schtasks(Strings arguments) {
    return {ProcessCall::Kind::run, "schtasks.exe", std::move(arguments)};
}

// The order is fixed, and some tests read single arguments by index: the command line is at 4, and
// with a one-off schedule the time is at 8 and the date at 10.
Strings create_arguments(const std::string& name, const std::string& command_line, const Strings& schedule) {
    Strings arguments{"/create", "/tn", name, "/tr", command_line};
    arguments.insert(arguments.end(), schedule.begin(), schedule.end());
    return arguments;
}

// The date is taken as the finished text, day first or month first as the test expects. The
// closing /f makes schtasks replace an entry of the same name without asking.
Strings once_schedule(const std::string& time, const std::string& date) {
    return {"/sc", "once", "/st", time, "/sd", date, "/f"};
}

// Names each instance of a parameterised test after its case.
template <class Case> std::string case_label(const ::testing::TestParamInfo<Case>& tested) {
    // The label becomes part of the test name, so it may hold only letters, digits and underscores
    // and must be unique within its table.
    return tested.param.label;
}

// Puts success or failure in front of the text, so one comparison checks both and a failed check
// shows the whole outcome.
std::string outcome_text(const Result<std::string>& outcome) {
    return outcome ? "ok: " + *outcome : "error: " + outcome.error();
}

// A status has no text on success, so the result is a bare "ok" without a colon.
std::string outcome_text(const Status& outcome) {
    return outcome ? "ok" : "error: " + outcome.error();
}

// The defaults give an enabled shutdown task without a date. The title is the same for every task
// made here and does not show up in the expected arguments, where an entry is known by its id
// alone.
ScheduledTaskItem make_task(std::string id, std::string repeat, std::string target_time,
                            std::optional<std::string> target_date = std::nullopt, bool enabled = true,
                            PowerAction action = PowerAction::shutdown) {
    ScheduledTaskItem task;
    task.id = std::move(id);
    task.title = "Backup";
    task.action = action;
    task.target_time = std::move(target_time);
    task.target_date = std::move(target_date);
    task.repeat = std::move(repeat);
    task.enabled = enabled;
    task.created_at = "2025-03-01T10:00:00.000Z";
    return task;
}

class SchtasksSchedulerTest : public ::testing::Test {
protected:
    // Writes the settings file directly instead of going through the store. Tests call it again
    // between two registrations and expect the next one to follow the new values, so the scheduler
    // must not hold on to settings it read earlier.
    void store_settings(bool forced_shutdown, bool dry_run) const {
        AppSettings settings;
        settings.forced_shutdown = forced_shutdown;
        settings.dry_run = dry_run;
        std::ofstream file(m_data.app_data_dir() / "settings.json", std::ios::binary | std::ios::trunc);
        file << settings_file_text(settings);
        // Flushing brings out a write error that would otherwise stay in the buffer until the
        // destructor, which reports nothing. The exception then fails the test instead of letting
        // it run on other settings than it asked for.
        if (!file.flush())
            throw std::runtime_error("cannot write settings.json");
    }

    std::vector<ProcessCall> runs() const { return m_processes.runs(); }

    FakeDataLocation m_data;
    FakeAutostart m_autostart;
    SettingsStore m_settings{m_data, m_autostart};
    // 22:00 local on Wednesday 5 March 2025.
    FakeClock m_clock{local_instant(2025, 3, 5, 22, 0)};
    // With no transitions the offset is the same all year, which local_instant relies on.
    TransitionZone m_zone{zone_offset, {}};
    FakeProcessRunner m_processes;
    // Members are initialised in the order of their declaration, so this one has to come after the
    // fakes and the store it is given. Tests change the clock and queue answers on those same
    // objects later, and the scheduler must see the changes.
    SchtasksScheduler m_scheduler{m_processes, m_settings, m_clock, m_zone};
};

// --- The command line of an entry ---

TEST(TaskCommandLineTest, EveryActionWithBothSettings) {
    struct Case {
        PowerAction action;
        const char* plain;
        const char* forced;
    };
    // Forced shutdown adds /f for shutdown and restart only. The other five actions have the same
    // text in both columns, so the setting must leave their lines untouched.
    const Case cases[] = {
        {PowerAction::shutdown, "shutdown.exe /s /t 0", "shutdown.exe /s /f /t 0"},
        {PowerAction::restart, "shutdown.exe /r /t 0", "shutdown.exe /r /f /t 0"},
        {PowerAction::sleep, sleep_line, sleep_line},
        {PowerAction::hibernate, "shutdown.exe /h", "shutdown.exe /h"},
        {PowerAction::lock, "rundll32.exe user32.dll,LockWorkStation",
         "rundll32.exe user32.dll,LockWorkStation"},
        {PowerAction::sign_out, "shutdown.exe /l", "shutdown.exe /l"},
        {PowerAction::turn_off_display, display_off_line, display_off_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json_name(c.action));
        // The two flags are forced shutdown and dry run, in that order; swapping them would still
        // compile.
        EXPECT_EQ(task_command_line(c.action, false, false), c.plain);
        EXPECT_EQ(task_command_line(c.action, true, false), c.forced);
        // A dry run never runs the action, whatever the other setting.
        EXPECT_EQ(task_command_line(c.action, false, true), dry_run_line);
        EXPECT_EQ(task_command_line(c.action, true, true), dry_run_line);
    }
}

TEST(TaskCommandLineTest, PowerShellLinesHaveTheirStatedLengths) {
    ASSERT_EQ(std::string(powershell_prefix).size(), 70u);
    std::string sleep = task_command_line(PowerAction::sleep, false, false);
    std::string display = task_command_line(PowerAction::turn_off_display, false, false);
    // schtasks refuses a /tr value of more than 261 characters. Both lines stay below that, but
    // with little room, so a longer command has to be measured again.
    EXPECT_EQ(sleep.size(), 229u);
    EXPECT_EQ(display.size(), 225u);
    for (const std::string& line : {sleep, display}) {
        // The 72 characters are the 70 of the prefix, a space and the opening quote. With the
        // closing quote at the end, the whole command is one argument to PowerShell.
        EXPECT_EQ(line.substr(0, 72), std::string(powershell_prefix) + " \"");
        EXPECT_EQ(line.back(), '"');
    }
    // The inner quotes must stay escaped, since a bare quote would end the quoted command early.
    EXPECT_NE(display.find(R"([DllImport(\"user32.dll\")])"), std::string::npos);
}

// --- Entry names ---

TEST(SchedulerNamesTest, IdOrNameRule) {
    struct Case {
        const char* given;
        const char* entry;
    };
    // A text that starts with the prefix is taken as a finished entry name; anything else is an id
    // and gets the task prefix in front, even when it is empty.
    const Case cases[] = {
        {"17", "Velmora_Task_17"},
        {"Velmora_Timer", "Velmora_Timer"},
        {"Velmora_Task_17", "Velmora_Task_17"},
        {"Velmora_", "Velmora_"},                        // exactly the eight characters
        {"Velmora", "Velmora_Task_Velmora"},             // seven: an id
        {"velmora_Timer", "Velmora_Task_velmora_Timer"}, // the prefix is compared with its case
        {"", "Velmora_Task_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scheduler_entry_name(c.given), c.entry) << c.given;
    // Registration always builds the name from the id, even one that looks like a name.
    EXPECT_EQ(scheduler_task_name("Velmora_Timer"), "Velmora_Task_Velmora_Timer");
}

// --- Registering a task ---

struct RegisterCase {
    const char* label;
    const char* repeat;
    const char* target_time;
    std::optional<std::string> target_date;
    // What the clock shows at registration. It decides between today and tomorrow when a one-off
    // task has no usable date.
    Instant now;
    bool enabled;
    // The arguments expected after the command line, from /sc to the closing /f.
    Strings schedule;
};

// GoogleTest finds this overload through the namespace of the type. Without it, a failure would
// print the raw bytes of the case.
void PrintTo(const RegisterCase& c, std::ostream* out) {
    *out << c.label;
}

class RegisterScheduleTest : public SchtasksSchedulerTest,
                             public ::testing::WithParamInterface<RegisterCase> {};

// The state is set by a second call even for an enabled task, so a replaced entry does not depend
// on its former state. The creation has to come first, because the change needs an existing entry.
TEST_P(RegisterScheduleTest, CreatesThenSetsTheState) {
    const RegisterCase& c = GetParam();
    // Has to come before the registration, which works out the date at the moment of the call.
    m_clock.set(c.now);
    Result<std::string> outcome = m_scheduler.register_scheduled_task(
        make_task("42", c.repeat, c.target_time, c.target_date, c.enabled));
    EXPECT_EQ(outcome_text(outcome),
              "ok: Task Velmora_Task_42 successfully registered in Windows Task Scheduler");
    EXPECT_EQ(runs(), (std::vector<ProcessCall>{
                          schtasks(create_arguments("Velmora_Task_42", "shutdown.exe /s /t 0", c.schedule)),
                          schtasks({"/change", "/tn", "Velmora_Task_42", c.enabled ? "/enable" : "/disable"}),
                      }));
}

// The same moment as the fixture's starting clock. A one-off at 23:00 is still ahead of it, and
// one at 21:00 has passed.
const Instant wednesday_22_00 = local_instant(2025, 3, 5, 22, 0);

// For a one-off, a year-first date is turned around, so 2025-03-07 gives 07/03/2025, while a
// day-first date is only trimmed and keeps its short form. Without a usable date the time must lie
// strictly ahead to count for today: one nanosecond before 23:00 gives 05/03/2025, and 23:00
// exactly gives 06/03/2025. A repeat that is not exactly "daily" or "weekdays" is registered as a
// one-off.
INSTANTIATE_TEST_SUITE_P(
    Repeats, RegisterScheduleTest,
    ::testing::Values(
        RegisterCase{"daily",
                     "daily",
                     "07:30",
                     std::nullopt,
                     wednesday_22_00,
                     true,
                     {"/sc", "daily", "/st", "07:30", "/f"}},
        RegisterCase{"daily_disabled",
                     "daily",
                     "07:30",
                     std::nullopt,
                     wednesday_22_00,
                     false,
                     {"/sc", "daily", "/st", "07:30", "/f"}},
        // A stray date on a repeating task is not passed on.
        RegisterCase{"weekdays",
                     "weekdays",
                     "07:30",
                     "2025-03-07",
                     wednesday_22_00,
                     true,
                     {"/sc", "weekly", "/d", "MON,TUE,WED,THU,FRI", "/st", "07:30", "/f"}},
        RegisterCase{"once_ymd", "once", "08:15", "2025-03-07", wednesday_22_00, true,
                     once_schedule("08:15", "07/03/2025")},
        RegisterCase{"once_ymd_disabled", "once", "08:15", "2025-03-07", wednesday_22_00, false,
                     once_schedule("08:15", "07/03/2025")},
        RegisterCase{"once_ymd_padded", "once", "08:15", " \t2025-03-07\r\n", wednesday_22_00, true,
                     once_schedule("08:15", "07/03/2025")},
        RegisterCase{"once_ymd_short", "once", "08:15", "2025-3-7", wednesday_22_00, true,
                     once_schedule("08:15", "07/03/2025")},
        RegisterCase{"once_dmy_unchanged", "once", "08:15", "07/03/2025", wednesday_22_00, true,
                     once_schedule("08:15", "07/03/2025")},
        RegisterCase{"once_dmy_short_trimmed", "once", "08:15", " 7/3/2025 ", wednesday_22_00, true,
                     once_schedule("08:15", "7/3/2025")},
        // Dates that do not read count as absent: 23:00 is still ahead at 22:00, so today.
        RegisterCase{"once_impossible_date", "once", "23:00", "2025-02-30", wednesday_22_00, true,
                     once_schedule("23:00", "05/03/2025")},
        RegisterCase{"once_month_first_date", "once", "23:00", "03/25/2025", wednesday_22_00, true,
                     once_schedule("23:00", "05/03/2025")},
        RegisterCase{"once_empty_date", "once", "23:00", "", wednesday_22_00, true,
                     once_schedule("23:00", "05/03/2025")},
        RegisterCase{"once_later_today", "once", "23:00", std::nullopt, wednesday_22_00, true,
                     once_schedule("23:00", "05/03/2025")},
        RegisterCase{"once_a_moment_before", "once", "23:00", std::nullopt,
                     local_instant(2025, 3, 5, 22, 59, 59, 999'999'999), true,
                     once_schedule("23:00", "05/03/2025")},
        RegisterCase{"once_at_the_minute", "once", "23:00", std::nullopt, local_instant(2025, 3, 5, 23, 0),
                     true, once_schedule("23:00", "06/03/2025")},
        RegisterCase{"once_after", "once", "23:00", std::nullopt, local_instant(2025, 3, 5, 23, 0, 30), true,
                     once_schedule("23:00", "06/03/2025")},
        RegisterCase{"once_month_end", "once", "23:00", std::nullopt, local_instant(2025, 2, 28, 23, 30),
                     true, once_schedule("23:00", "01/03/2025")},
        RegisterCase{"once_year_end", "once", "06:00", std::nullopt, local_instant(2024, 12, 31, 7, 0), true,
                     once_schedule("06:00", "01/01/2025")},
        // 01:00 local is still the previous day in UTC; the local date counts.
        RegisterCase{"once_local_date", "once", "02:00", std::nullopt, local_instant(2025, 3, 6, 1, 0), true,
                     once_schedule("02:00", "06/03/2025")},
        // A time that does not read counts as passed and is handed on as stored.
        RegisterCase{"once_unreadable_time", "once", "7pm", std::nullopt, local_instant(2025, 3, 5, 0, 0, 30),
                     true, once_schedule("7pm", "06/03/2025")},
        RegisterCase{"other_repeat_is_once", "monthly", "08:15", "2025-03-07", wednesday_22_00, true,
                     once_schedule("08:15", "07/03/2025")},
        RegisterCase{"repeat_compared_with_case", "Daily", "23:00", std::nullopt, wednesday_22_00, true,
                     once_schedule("23:00", "05/03/2025")}),
    case_label<RegisterCase>);

TEST_F(SchtasksSchedulerTest, RegistrationTakesTheCommandLineFromTheSettings) {
    store_settings(true, false);
    ASSERT_TRUE(m_scheduler.register_scheduled_task(make_task("1", "daily", "07:30")));
    ASSERT_TRUE(m_scheduler.register_scheduled_task(
        make_task("2", "daily", "07:30", std::nullopt, true, PowerAction::turn_off_display)));
    // The settings change while the scheduler lives on, so the third registration shows that they
    // are read anew each time.
    store_settings(true, true);
    ASSERT_TRUE(m_scheduler.register_scheduled_task(
        make_task("3", "daily", "07:30", std::nullopt, true, PowerAction::restart)));

    std::vector<ProcessCall> calls = runs();
    // Three registrations of two calls each: the creations are at 0, 2 and 4, with a state change
    // after each.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].arguments.at(4), "shutdown.exe /s /f /t 0");
    EXPECT_EQ(calls[2].arguments.at(4), display_off_line);
    // Forced shutdown is on as well, but the dry run wins and the restart line does not appear at
    // all.
    EXPECT_EQ(calls[4].arguments.at(4), dry_run_line);
}

TEST_F(SchtasksSchedulerTest, RegistrationFailuresStopBeforeTheStateChange) {
    struct Case {
        const char* label;
        Result<ProcessOutput> answer;
        const char* outcome;
    };
    // The message carries the error output unless that is blank, and then the standard output.
    // Blankness only decides which text is used; the chosen one keeps its line break.
    const Case cases[] = {
        {"not started", testing::process_not_started("Access is denied."),
         "error: Failed to invoke schtasks.exe: Access is denied."},
        {"error output kept untrimmed",
         testing::process_exited(1, "SUCCESS? no\r\n", "ERROR: Access is denied.\r\n"),
         "error: Task registration failed: ERROR: Access is denied.\r\n"},
        {"blank error output gives standard output",
         testing::process_exited(1, "INFO: refused.\r\n", " \r\n\t"),
         "error: Task registration failed: INFO: refused.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_processes.clear_calls();
        m_processes.queue_run_result(c.answer);
        EXPECT_EQ(
            outcome_text(m_scheduler.register_scheduled_task(make_task("5", "once", "08:15", "2025-03-07"))),
            c.outcome);
        // A single call means that neither the retry nor the state change ran. The task is a
        // one-off and could be retried, but none of these texts mentions the month-first format.
        EXPECT_EQ(runs().size(), 1u);
    }
}

TEST_F(SchtasksSchedulerTest, StateChangeFailureDoesNotFailTheRegistration) {
    // The first answer goes to the creation and the second to the state change.
    m_processes.queue_exit(0);
    m_processes.queue_exit(1, "", "ERROR: The task is busy.\r\n");
    // The result tells only whether the entry was created. A refused state change leaves the
    // success text as it is, even for a task that was to be disabled.
    EXPECT_EQ(outcome_text(
                  m_scheduler.register_scheduled_task(make_task("5", "daily", "08:15", std::nullopt, false))),
              "ok: Task Velmora_Task_5 successfully registered in Windows Task Scheduler");
    m_processes.queue_exit(0);
    m_processes.queue_run_start_failure();
    EXPECT_TRUE(m_scheduler.register_scheduled_task(make_task("5", "daily", "08:15", std::nullopt, false)));
    // Two registrations of two calls each, since the calls are not cleared in between.
    EXPECT_EQ(runs().size(), 4u);
}

// --- The month-first retry of a one-off entry ---

struct RetryCase {
    const char* label;
    std::optional<std::string> target_date;
    const char* target_time;
    Instant now;
    // The date of the first creation, day first.
    const char* first_date;
    // The date of the second creation, month first.
    const char* retry_date;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.label;
}

class MonthFirstRetryTest : public SchtasksSchedulerTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(MonthFirstRetryTest, CreatesAgainWithTheMonthFirst) {
    const RetryCase& c = GetParam();
    m_clock.set(c.now);
    // Only the first creation is refused; the second one and the state change have no queued
    // answer and succeed.
    m_processes.queue_exit(1, "", month_first_complaint);
    // The task is disabled, so the last expected call also shows that a retried creation is still
    // followed by the right state change.
    Result<std::string> outcome =
        m_scheduler.register_scheduled_task(make_task("9", "once", c.target_time, c.target_date, false));
    EXPECT_EQ(outcome_text(outcome),
              "ok: Task Velmora_Task_9 successfully registered in Windows Task Scheduler");
    // The two creations differ only in the date; name, command line and time must be the same in
    // both.
    EXPECT_EQ(runs(), (std::vector<ProcessCall>{
                          schtasks(create_arguments("Velmora_Task_9", "shutdown.exe /s /t 0",
                                                    once_schedule(c.target_time, c.first_date))),
                          schtasks(create_arguments("Velmora_Task_9", "shutdown.exe /s /t 0",
                                                    once_schedule(c.target_time, c.retry_date))),
                          schtasks({"/change", "/tn", "Velmora_Task_9", "/disable"}),
                      }));
}

// The retry starts again from the stored date, not from the text of the first attempt: 2025-03-07
// reads as year first and gives 03/07/2025, while 07/03/2025 does not and gives the current day,
// 03/05/2025.
INSTANTIATE_TEST_SUITE_P(
    Dates, MonthFirstRetryTest,
    ::testing::Values(
        RetryCase{"ymd", "2025-03-07", "08:15", wednesday_22_00, "07/03/2025", "03/07/2025"},
        RetryCase{"ymd_trimmed", " 2025-12-25 ", "08:15", wednesday_22_00, "25/12/2025", "12/25/2025"},
        // A day-first date cannot be turned around; the retry falls back to today.
        RetryCase{"dmy_falls_back_to_today", "07/03/2025", "08:15", wednesday_22_00, "07/03/2025",
                  "03/05/2025"},
        // Without a date the first attempt moved to tomorrow; the retry does not.
        RetryCase{"no_date_passed_time", std::nullopt, "21:00", wednesday_22_00, "06/03/2025", "03/05/2025"},
        RetryCase{"no_date_later_today", std::nullopt, "23:00", wednesday_22_00, "05/03/2025", "03/05/2025"}),
    case_label<RetryCase>);

TEST_F(SchtasksSchedulerTest, MonthFirstHintIsFoundInStandardOutputWhenErrorOutputIsBlank) {
    // The hint is looked for in the same text that a failure message would carry, here the
    // standard output. The lower-case letters show that the case of the format does not matter.
    m_processes.queue_exit(1, "Date should be in mm/dd/YYYY", "\r\n");
    EXPECT_TRUE(m_scheduler.register_scheduled_task(make_task("9", "once", "08:15", "2025-03-07")));
    ASSERT_EQ(runs().size(), 3u);
    // Five arguments up to the command line, then /sc, once, /st, the time and /sd put the date at
    // index 10.
    EXPECT_EQ(runs()[1].arguments.at(10), "03/07/2025");
}

TEST_F(SchtasksSchedulerTest, FailedRetryReportsTheFirstAttempt) {
    m_processes.queue_exit(1, "", month_first_complaint);
    // This answer goes to the retry. Its text is dropped, and the caller gets the complaint about
    // the first attempt.
    m_processes.queue_exit(1, "", "ERROR: something else entirely\r\n");
    EXPECT_EQ(
        outcome_text(m_scheduler.register_scheduled_task(make_task("9", "once", "08:15", "2025-03-07"))),
        std::string("error: Task registration failed: ") + month_first_complaint);

    m_processes.clear_calls();
    m_processes.queue_exit(1, "", month_first_complaint);
    // A retry that cannot even start is reported with its own text, unlike one that ran and was
    // refused.
    m_processes.queue_run_start_failure("The system cannot find the file specified.");
    EXPECT_EQ(
        outcome_text(m_scheduler.register_scheduled_task(make_task("9", "once", "08:15", "2025-03-07"))),
        "error: Failed retry: The system cannot find the file specified.");
    // Both creations failed, so no state change follows.
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(SchtasksSchedulerTest, OnlyAnExactOnceRetries) {
    struct Case {
        const char* repeat;
        const char* error_output;
    };
    // A retry needs both conditions: a repeat of exactly "once" and a complaint about the date
    // format. The first four rows fail the first condition and the last row fails the second.
    const Case cases[] = {
        {"daily", month_first_complaint},
        {"weekdays", month_first_complaint},
        {"Once", month_first_complaint},    // created as a one-off, but not "once" itself
        {"monthly", month_first_complaint}, // likewise
        {"once", "ERROR: Invalid start time.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeat);
        m_processes.clear_calls();
        // Only one refusal is queued, so an unwanted retry would succeed and turn the outcome into
        // a success.
        m_processes.queue_exit(1, "", c.error_output);
        EXPECT_EQ(outcome_text(
                      m_scheduler.register_scheduled_task(make_task("9", c.repeat, "08:15", "2025-03-07"))),
                  std::string("error: Task registration failed: ") + c.error_output);
        EXPECT_EQ(runs().size(), 1u);
    }
}

// --- Query ---

TEST_F(SchtasksSchedulerTest, QueryArgumentsFollowTheIdOrNameRule) {
    // Only the recorded calls matter in this test, so the results are thrown away.
    static_cast<void>(m_scheduler.query_scheduled_task("17"));
    static_cast<void>(m_scheduler.query_scheduled_task("Velmora_Timer"));
    // The /nh switch leaves out the header row, which lets the reader take the first line of the
    // output as the entry itself.
    EXPECT_EQ(runs(), (std::vector<ProcessCall>{
                          schtasks({"/query", "/tn", "Velmora_Task_17", "/fo", "csv", "/nh"}),
                          schtasks({"/query", "/tn", "Velmora_Timer", "/fo", "csv", "/nh"}),
                      }));
}

TEST_F(SchtasksSchedulerTest, QueryReadsTheFirstCsvLine) {
    struct Case {
        const char* label;
        Result<ProcessOutput> answer;
        // Empty for a failed start, a non-zero exit and an unreadable line alike, so a caller
        // cannot tell these apart.
        std::optional<TaskQueryInfo> expected;
    };
    // A line needs three fields: name, next run and status; further ones are ignored. Backslashes
    // are removed only at the start of the name, so "\A" gives "A" while a folder inside the name
    // stays. An empty first line is not skipped, even when a good one follows.
    const Case cases[] = {
        {"console line", testing::process_exited(0, "\"\\Velmora_Task_1\",\"N/A\",\"Ready\"\r\n"),
         TaskQueryInfo{"Velmora_Task_1", "N/A", "Ready"}},
        {"no line break",
         testing::process_exited(0, "\"\\Velmora_Task_1\",\"3/7/2025 8:15:00 AM\",\"Disabled\""),
         TaskQueryInfo{"Velmora_Task_1", "3/7/2025 8:15:00 AM", "Disabled"}},
        {"only the first line",
         testing::process_exited(0, "\"\\A\",\"N/A\",\"Running\"\n\"\\B\",\"x\",\"Ready\"\n"),
         TaskQueryInfo{"A", "N/A", "Running"}},
        {"folder kept after the leading backslashes",
         testing::process_exited(0, "\"\\\\Velmora\\Velmora_Task_1\",\"N/A\",\"Ready\",\"extra\"\r\n"),
         TaskQueryInfo{"Velmora\\Velmora_Task_1", "N/A", "Ready"}},
        {"carriage returns inside the status", testing::process_exited(0, "\"\\X\",\"N/A\",\"Ready\r\r\"\n"),
         TaskQueryInfo{"X", "N/A", "Ready"}},
        {"error output does not matter", testing::process_exited(0, "\"\\X\",\"N/A\",\"Ready\"\n", "WARNING"),
         TaskQueryInfo{"X", "N/A", "Ready"}},
        {"two fields", testing::process_exited(0, "\"\\X\",\"N/A\"\r\n"), std::nullopt},
        {"fields on the second line only", testing::process_exited(0, "\r\n\"\\X\",\"N/A\",\"Ready\"\r\n"),
         std::nullopt},
        {"empty output", testing::process_exited(0), std::nullopt},
        {"non-zero exit", testing::process_exited(1, "\"\\X\",\"N/A\",\"Ready\"\r\n"), std::nullopt},
        {"not started", testing::process_not_started(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_processes.queue_run_result(c.answer);
        EXPECT_EQ(m_scheduler.query_scheduled_task("1"), c.expected);
    }
}

TEST_F(SchtasksSchedulerTest, TaskEntryNamesAreTheRootFoldersTaskEntriesEachOnce) {
    // An entry with several triggers is listed once per trigger, so its name can repeat. Of these
    // lines, the second "7" is a duplicate, the blank line and the INFO line are no entries, the
    // timer lacks the task prefix, and "9" lies in a subfolder. That leaves "7" and "a b", in the
    // order of the output.
    m_processes.queue_run_result(testing::process_exited(
        0, "\"\\Velmora_Task_7\",\"12/15/2026 11:00:00 PM\",\"Ready\"\r\n"
           "\"\\Velmora_Task_7\",\"12/16/2026 6:00:00 AM\",\"Ready\"\r\n"
           "\r\n"
           "\"\\Velmora_Timer\",\"12/15/2026 1:30:00 AM\",\"Ready\"\r\n"
           "\"\\Velmora_Task_a b\",\"N/A\",\"Disabled\"\r\n"
           "\"\\Microsoft\\Velmora_Task_9\",\"N/A\",\"Ready\"\r\n"
           "INFO: There are no scheduled tasks presently available at your access level.\r\n"));
    EXPECT_EQ(m_scheduler.task_entry_names(),
              (std::vector<std::string>{"Velmora_Task_7", "Velmora_Task_a b"}));
    // Without /tn the query lists all entries, so one call is enough for any number of tasks.
    EXPECT_EQ(runs(), (std::vector<ProcessCall>{schtasks({"/query", "/fo", "csv", "/nh"})}));

    m_processes.queue_run_result(testing::process_exited(1, "", "ERROR: Access is denied.\r\n"));
    // A failed query gives the same empty list as a scheduler without entries, so an empty result
    // does not prove that there are none.
    EXPECT_TRUE(m_scheduler.task_entry_names().empty());
    m_processes.queue_run_result(testing::process_not_started());
    EXPECT_TRUE(m_scheduler.task_entry_names().empty());
}

// --- Delete, state change, run ---

TEST_F(SchtasksSchedulerTest, EntryOperationArguments) {
    static_cast<void>(m_scheduler.delete_scheduled_task("17"));
    static_cast<void>(m_scheduler.delete_scheduled_task("Velmora_Timer"));
    static_cast<void>(m_scheduler.change_scheduled_task_state("17", true));
    static_cast<void>(m_scheduler.change_scheduled_task_state("Velmora_Task_17", false));
    static_cast<void>(m_scheduler.run_scheduled_task("17"));
    static_cast<void>(m_scheduler.run_scheduled_task("Velmora_Other"));
    // An id gets the task prefix and a full name stays as it is, for all three operations.
    // Deleting needs /f, because schtasks would otherwise ask for confirmation and wait for an
    // answer.
    EXPECT_EQ(runs(), (std::vector<ProcessCall>{
                          schtasks({"/delete", "/tn", "Velmora_Task_17", "/f"}),
                          schtasks({"/delete", "/tn", "Velmora_Timer", "/f"}),
                          schtasks({"/change", "/tn", "Velmora_Task_17", "/enable"}),
                          schtasks({"/change", "/tn", "Velmora_Task_17", "/disable"}),
                          schtasks({"/run", "/tn", "Velmora_Task_17"}),
                          schtasks({"/run", "/tn", "Velmora_Other"}),
                      }));
}

TEST_F(SchtasksSchedulerTest, EntryOperationTexts) {
    using Operation = std::function<std::string(SchtasksScheduler&)>;
    // The operations return different types. Wrapping each one down to its outcome text lets a
    // single table cover them all.
    const Operation delete_17 = [](SchtasksScheduler& s) {
        return outcome_text(s.delete_scheduled_task("17"));
    };
    const Operation change_17 = [](SchtasksScheduler& s) {
        return outcome_text(s.change_scheduled_task_state("17", true));
    };
    const Operation run_17 = [](SchtasksScheduler& s) { return outcome_text(s.run_scheduled_task("17")); };

    struct Case {
        const char* label;
        Operation operation;
        Result<ProcessOutput> answer;
        const char* outcome;
    };
    // A failed start is an error for all three operations, each with its own opening words. After
    // a refusal, change and run return the bare output of schtasks, error output first and
    // standard output if that is blank.
    const Case cases[] = {
        {"delete", delete_17, testing::process_exited(0, "SUCCESS: deleted.\r\n"),
         "ok: Deleted task Velmora_Task_17"},
        // A missing entry is no failure; the text carries the error output, not standard output.
        {"delete missing", delete_17,
         testing::process_exited(1, "ignored", "ERROR: The system cannot find the file specified.\r\n"),
         "ok: Task not found or already deleted: ERROR: The system cannot find the file specified.\r\n"},
        {"delete missing, no error output", delete_17, testing::process_exited(1, "ignored"),
         "ok: Task not found or already deleted: "},
        {"delete not started", delete_17, testing::process_not_started("Access is denied."),
         "error: Failed to delete schtasks task: Access is denied."},
        {"change", change_17, testing::process_exited(0, "SUCCESS\r\n"), "ok"},
        {"change refused", change_17, testing::process_exited(1, "out", "ERROR: denied\r\n"),
         "error: ERROR: denied\r\n"},
        {"change refused on standard output", change_17, testing::process_exited(1, "ERROR: out\r\n", " \n"),
         "error: ERROR: out\r\n"},
        {"change not started", change_17, testing::process_not_started("Access is denied."),
         "error: Failed to change task state: Access is denied."},
        {"run", run_17, testing::process_exited(0), "ok: Task Velmora_Task_17 triggered successfully"},
        {"run refused", run_17, testing::process_exited(1, "", "ERROR: not found\r\n"),
         "error: ERROR: not found\r\n"},
        {"run refused on standard output", run_17, testing::process_exited(2, "ERROR: out"),
         "error: ERROR: out"},
        {"run not started", run_17, testing::process_not_started("Access is denied."),
         "error: Failed to execute task: Access is denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each operation makes one call and so uses up exactly this answer; a second call would go
        // unnoticed here, as only the text is compared.
        m_processes.queue_run_result(c.answer);
        EXPECT_EQ(c.operation(m_scheduler), c.outcome);
    }
}

// --- The timer's mirror entry ---

TEST_F(SchtasksSchedulerTest, TimerEntryIsOneCreationAtTheTargetMinute) {
    Result<std::string> outcome = m_scheduler.register_timer_task(
        PowerAction::restart, to_local(local_instant(2025, 3, 5, 23, 30), m_zone), true);
    EXPECT_EQ(outcome_text(outcome),
              "ok: Windows Task Scheduler successfully registered task: Velmora_Timer");
    // The timer entry is complete after its creation, with no state change to follow. The /f
    // inside the command line comes from the forced flag, while the one at the end belongs to
    // schtasks.
    EXPECT_EQ(runs(),
              (std::vector<ProcessCall>{schtasks(create_arguments("Velmora_Timer", "shutdown.exe /r /f /t 0",
                                                                  once_schedule("23:30", "05/03/2025")))}));
}

// An entry can name only whole minutes, so a target with seconds or nanoseconds is rounded up;
// rounding down would start the action up to a minute early.
TEST_F(SchtasksSchedulerTest, TimerEntryNeverFiresBeforeTheTarget) {
    struct Case {
        const char* label;
        Instant target;
        const char* time;
        const char* date;
    };
    // A target of 21:59:30 gives 22:00, while 22:00:00 stays and one nanosecond more gives 22:01.
    // The date is read after the rounding, so 28 February 23:59:30 becomes 00:00 on 1 March.
    const Case cases[] = {
        {"on the minute", local_instant(2025, 3, 5, 22, 0), "22:00", "05/03/2025"},
        {"one nanosecond after", local_instant(2025, 3, 5, 22, 0, 0, 1), "22:01", "05/03/2025"},
        {"half a minute", local_instant(2025, 3, 1, 21, 59, 30), "22:00", "01/03/2025"},
        {"last nanosecond of the minute", local_instant(2025, 3, 5, 22, 0, 59, 999'999'999), "22:01",
         "05/03/2025"},
        {"across midnight and a month end", local_instant(2025, 2, 28, 23, 59, 30), "00:00", "01/03/2025"},
        {"across a year end", local_instant(2025, 12, 31, 23, 59, 0, 1), "00:00", "01/01/2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_processes.clear_calls();
        // The clock is not consulted: the target on 1 March lies before the fixture's 5 March and
        // is registered all the same.
        ASSERT_TRUE(
            m_scheduler.register_timer_task(PowerAction::shutdown, to_local(c.target, m_zone), false));
        ASSERT_EQ(runs().size(), 1u);
        EXPECT_EQ(runs()[0].arguments,
                  create_arguments("Velmora_Timer", "shutdown.exe /s /t 0", once_schedule(c.time, c.date)));
    }
}

TEST_F(SchtasksSchedulerTest, TimerEntryUsesTheLocalClockAfterADaylightSavingJump) {
    // New York jumps from 02:00 to 03:00 on 9 March 2025: 30 seconds before the jump the next whole minute
    // reads 03:00 on the local clock, and a target given with another offset is read in the local zone.
    TransitionZone new_york = testing::new_york_2025_zone();
    // The fixture's scheduler is tied to the zone with the fixed offset, so this test needs its
    // own. It shares the process runner, which is why runs() still sees its calls.
    SchtasksScheduler scheduler{m_processes, m_settings, m_clock, new_york};
    // 06:59:30 UTC is 01:59:30 in New York, five hours behind. Rounding up gives 07:00 UTC, which
    // is 03:00 at the new offset of four hours. Rounding the local reading instead would give
    // 02:00, a time that does not exist on that day.
    Instant before_jump = utc_instant(2025, 3, 9, 6, 59, 30);
    // By its own offset of zero this target would read 07:00; the expected 03:00 can only come
    // from the scheduler's zone.
    ASSERT_TRUE(scheduler.register_timer_task(PowerAction::shutdown, LocalDateTime{before_jump, 0s}, false));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].arguments, create_arguments("Velmora_Timer", "shutdown.exe /s /t 0",
                                                    once_schedule("03:00", "09/03/2025")));
}

TEST_F(SchtasksSchedulerTest, TimerEntryTakesDryRunFromTheSettingsAndForcedFromTheCaller) {
    // The setting asks for forced shutdown but the caller does not, and the caller counts: the
    // first line below has no /f.
    store_settings(true, false);
    LocalDateTime target = to_local(local_instant(2025, 3, 5, 23, 30), m_zone);
    ASSERT_TRUE(m_scheduler.register_timer_task(PowerAction::shutdown, target, false));
    store_settings(false, true);
    ASSERT_TRUE(m_scheduler.register_timer_task(PowerAction::sleep, target, true));
    std::vector<ProcessCall> calls = runs();
    // A timer makes one call, so the two creations sit next to each other at 0 and 1.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments.at(4), "shutdown.exe /s /t 0");
    EXPECT_EQ(calls[1].arguments.at(4), dry_run_line);
}

TEST_F(SchtasksSchedulerTest, TimerEntryFailuresAreNotRetried) {
    LocalDateTime target = to_local(local_instant(2025, 3, 5, 23, 30), m_zone);
    struct Case {
        const char* label;
        Result<ProcessOutput> answer;
        // Holds its own text, because one of the outcomes is put together at run time and a plain
        // pointer to it would dangle.
        std::string outcome;
    };
    // A refused timer entry returns the output without the opening words that a refused task gets.
    // The blank error output gives way to the standard output here too.
    const Case cases[] = {
        {"not started", testing::process_not_started("Access is denied."),
         "error: Failed to invoke schtasks.exe: Access is denied."},
        {"month-first complaint", testing::process_exited(1, "", month_first_complaint),
         std::string("error: ") + month_first_complaint},
        {"refused on standard output", testing::process_exited(1, "ERROR: out\r\n", "\r\n"),
         "error: ERROR: out\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_processes.clear_calls();
        m_processes.queue_run_result(c.answer);
        EXPECT_EQ(outcome_text(m_scheduler.register_timer_task(PowerAction::shutdown, target, false)),
                  c.outcome);
        // The month-first complaint must not lead to a second creation, although the entry is a
        // one-off.
        EXPECT_EQ(runs().size(), 1u);
    }
}

TEST_F(SchtasksSchedulerTest, ChosenDaysAreAWeeklyEntryOnThoseDaysAndAFaultyListIsNotCreated) {
    struct Case {
        std::vector<std::string> days;
        const char* tool_days;
    };
    const Case cases[] = {
        {{"sun", "mon", "tue", "wed", "thu"}, "SUN,MON,TUE,WED,THU"},
        {{"sat"}, "SAT"},
        {{"fri", "mon", "wed"}, "MON,WED,FRI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool_days);
        m_processes.clear_calls();
        ScheduledTaskItem task = make_task("42", "days", "23:00");
        task.days = c.days;
        ASSERT_TRUE(m_scheduler.register_scheduled_task(task));
        ASSERT_FALSE(runs().empty());
        EXPECT_EQ(runs()[0],
                  schtasks(create_arguments("Velmora_Task_42", "shutdown.exe /s /t 0",
                                            {"/sc", "weekly", "/d", c.tool_days, "/st", "23:00", "/f"})));
    }

    m_processes.clear_calls();
    ScheduledTaskItem faulty = make_task("43", "days", "23:00");
    faulty.days = std::vector<std::string>{};
    EXPECT_FALSE(m_scheduler.register_scheduled_task(faulty));
    EXPECT_TRUE(runs().empty()) << "nothing is created";
}

} // namespace
} // namespace velmora
