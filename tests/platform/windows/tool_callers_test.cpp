/*
 * Runs the scheduler, the power actions and the toast fallback against recording programs and
 * compares what those programs received, argument by argument, with tables of expected calls. For
 * a table row the test clears the call log, writes a settings file, puts the wanted exit code and
 * output into the environment, then runs the operation and reads the log back. The outcome is
 * flattened to one string, so success text and failure text sit in the same column. The log path,
 * the answer variables and the settings file are shared by the rows of a test, which is why the
 * setup has to come before the operation.
 */
#include "core/json.h"
#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_win32_power.h"
#include "fakes/temp_dir.h"
#include "platform/windows/process_runner.h"
#include "process_test_support.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "system/notification_fallbacks.h"
#include "system/windows_power_actions.h"
#include "tasks/scheduler/schtasks_scheduler.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The callers of the system's tools (schtasks.exe, shutdown.exe, rundll32.exe, powershell.exe) through the
// real process runner. Every tool they name is met by a recording stand-in built beside this test program,
// which Windows searches first; the fixture refuses to run a case unless every stand-in is there, so no case
// can ever reach a real tool. SetSuspendState is a recorder.

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvironmentOverride;
using testing::eventually;
using testing::FakeAutostart;
using testing::FakeClock;
using testing::FakeDataLocation;
using testing::FakeSleeper;
using testing::FakeThreadStarter;
using testing::FakeWin32Power;
using testing::FixedOffsetZone;
using testing::read_whole;
using testing::TempDir;
using testing::to_utf16;
using testing::utc_instant;
using Strings = std::vector<std::string>;

const char* const standins[] = {"schtasks.exe", "shutdown.exe", "rundll32.exe", "powershell.exe"};

// What the stand-ins answer: exit code, standard output and standard error.
struct Answer {
    // The defaults describe a tool that succeeds silently, so a row written with {} means exit
    // code 0 and nothing on either stream.
    int exit_code = 0;
    std::string output;
    std::string error;
};

class ToolCallersTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the assertion really
    // prevents the tools from being started and does more than report the missing file.
    void SetUp() override {
        for (const char* standin : standins)
            ASSERT_TRUE(fs::exists(testing::test_program_folder() / standin))
                << "the stand-in " << standin << " is missing, so the system's own tool would run";
    }

    // The answer holds for every tool started until the next call, not just for the next one. An
    // operation that starts two tools therefore gets the same exit code and texts twice. All three
    // variables are written each time, so nothing of the previous row's answer remains.
    void answer(const Answer& given) {
        SetEnvironmentVariableW(L"VELMORA_STANDIN_EXIT", std::to_wstring(given.exit_code).c_str());
        SetEnvironmentVariableW(L"VELMORA_STANDIN_STDOUT", to_utf16(given.output).c_str());
        SetEnvironmentVariableW(L"VELMORA_STANDIN_STDERR", to_utf16(given.error).c_str());
    }

    // Every call the stand-ins recorded, in order: the stand-in's name, then the arguments it read.
    std::vector<Strings> calls() const {
        std::vector<Strings> recorded;
        std::istringstream lines(read_whole(m_log).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            // Each line of the log is one JSON array of strings. A line that does not parse fails
            // the test but does not stop the loop, so the calls after it still appear in the
            // comparison.
            Result<Json> parsed = parse_json_strict(line);
            EXPECT_TRUE(parsed) << line;
            if (parsed)
                recorded.push_back(parsed->get<Strings>());
        }
        return recorded;
    }

    // Removing a file that is not there is no error for fs::remove, so this also works before the
    // first call has been logged.
    void clear_calls() const { fs::remove(m_log); }

    // Writes the file behind the store's back instead of saving through it. In the scheduler test
    // one scheduler lives through all rows, so the rows depend on an existing store picking up the
    // new text.
    void store_settings(bool forced_shutdown, bool dry_run, bool hibernation_instead_of_sleep = false) const {
        AppSettings settings;
        settings.forced_shutdown = forced_shutdown;
        settings.dry_run = dry_run;
        settings.hibernation_instead_of_sleep = hibernation_instead_of_sleep;
        // The stream is a temporary, closed at the end of this statement, so the text is complete
        // on disk before the operation under test reads it. Truncation keeps a shorter text from
        // leaving the tail of a longer one.
        std::ofstream(m_settings.settings_path(), std::ios::binary | std::ios::trunc)
            << settings_file_text(settings);
    }

    // The order of these members matters: m_log is built from m_temp, m_log_variable from m_log,
    // and m_settings from m_data and m_autostart. Members are initialised in the order of
    // declaration, so moving one above what it uses would read an unbuilt object.
    TempDir m_temp;
    fs::path m_log = m_temp.path() / "calls.log";
    EnvironmentOverride m_log_variable{L"VELMORA_STANDIN_LOG", m_log.wstring()};
    EnvironmentOverride m_exit_variable{L"VELMORA_STANDIN_EXIT", std::nullopt};
    EnvironmentOverride m_output_variable{L"VELMORA_STANDIN_STDOUT", std::nullopt};
    EnvironmentOverride m_error_variable{L"VELMORA_STANDIN_STDERR", std::nullopt};
    Win32ProcessRunner m_processes;
    FakeDataLocation m_data;
    FakeAutostart m_autostart;
    SettingsStore m_settings{m_data, m_autostart};
};

constexpr const char* sleep_line =
    "powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command \"Add-Type -AssemblyName "
    "System.Windows.Forms; [System.Windows.Forms.Application]::SetSuspendState("
    "[System.Windows.Forms.PowerState]::Suspend, $false, $false)\"";
// In these raw strings a backslash before a quote is a real character of the command. The last
// piece needs its own delimiter because its text ends in a parenthesis and a quote, which would
// close a plain raw string early. -Pas is the shortened -PassThru, which makes Add-Type return the
// new type so that ::SendMessage can be called on it.
constexpr const char* display_off_line =
    R"(powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command "(Add-Type '[DllImport(\"user32.dll\")])"
    R"(public static extern int SendMessage(int h,int m,int w,int l);' -Name W -Pas)::SendMessage(0xffff,0x0112,)"
    R"line(0xf170,2)")line";
// In a dry run this line takes the place of the action's own command: the row that uses it asks
// for a restart with forced shutdown on, and neither shows in the expected /tr.
constexpr const char* dry_run_line = "cmd.exe /c echo [Velmora Dry Run] Scheduled action simulated";
// Together with exit code 1, this complaint makes the scheduler repeat its /create with the month
// first. The trailing line break is kept because the expected outcome repeats the message
// unchanged.
constexpr const char* month_first_complaint =
    "ERROR: Invalid Start Date (Date should be in \"MM/DD/YYYY\" format).\r\n";

// Takes the id without a prefix; the scheduler turns "1" into Velmora_Task_1. Leaving out the date
// and the flag gives an enabled task without a date.
ScheduledTaskItem make_task(std::string id, PowerAction action, std::string repeat, std::string target_time,
                            std::optional<std::string> target_date = std::nullopt, bool enabled = true) {
    ScheduledTaskItem task;
    task.id = std::move(id);
    // Non-ASCII UTF-8 and double quotes, both awkward on a command line. The title occurs in none
    // of the expected argument lists, so a scheduler that began to pass it on would fail the
    // comparison.
    task.title = "\xD8\xA5\xD9\x8A\xD9\x82\xD8\xA7\xD9\x81 \"nightly\"";
    task.action = action;
    task.target_time = std::move(target_time);
    task.target_date = std::move(target_date);
    task.repeat = std::move(repeat);
    task.enabled = enabled;
    task.created_at = "2025-03-01T10:00:00.000Z";
    return task;
}

// The prefix keeps a success and a failure with the same message apart, so one string comparison
// checks both the kind of result and its text.
std::string outcome_text(const Result<std::string>& outcome) {
    return outcome ? "ok: " + *outcome : "error: " + outcome.error();
}

// A Status has no text on success, so the outcome is the bare word.
std::string outcome_text(const Status& outcome) {
    return outcome ? "ok" : "error: " + outcome.error();
}

// The three fields are joined so that a wrong split of the CSV line shows. For the row
// "\Velmora_Task_1","N/A","Ready" the expected text is Velmora_Task_1 | N/A | Ready, without the
// quotes and the leading backslash.
std::string outcome_text(const std::optional<TaskQueryInfo>& answer) {
    return answer ? answer->name + " | " + answer->next_run + " | " + answer->status : "no answer";
}

Strings schtasks(Strings arguments) {
    arguments.insert(arguments.begin(), "schtasks");
    return arguments;
}

// The rows fill this struct by position, so a new field in the middle shifts the values of every
// row after it.
struct SchtasksCase {
    const char* label;
    bool forced_shutdown;
    bool dry_run;
    Answer answer;
    // Returns text already passed through outcome_text, because the operations have different
    // result types. Ids go in as a caller would give them: "17" is expected to become
    // Velmora_Task_17, while Velmora_Timer is expected unchanged.
    std::function<std::string(SchtasksScheduler&)> operation;
    // Compared as a whole and in order, so an extra, missing or swapped call fails the row.
    std::vector<Strings> calls;
    // Not each nonzero exit code is an error: deleting an entry the tool cannot find is expected
    // to be ok, with the tool's message attached. For the refused run, standard error holds only
    // blanks, so the message is expected from standard output.
    std::string outcome;
};

// Built on the first call and kept for the rest of the program. The lambdas capture nothing and
// receive the scheduler as a parameter, so the table does not depend on the fixture object of one
// test.
const std::vector<SchtasksCase>& schtasks_cases() {
    static const std::vector<SchtasksCase> cases = {
        {"daily shutdown, forced",
         true,
         false,
         {},
         [](SchtasksScheduler& s) {
             // A registration is two calls: /create, then /change to set the enabled state. The /f
             // inside the /tr text belongs to shutdown.exe and comes from the forced setting; the
             // final /f belongs to schtasks and is there in the unforced rows too.
             return outcome_text(
                 s.register_scheduled_task(make_task("1", PowerAction::shutdown, "daily", "08:30")));
         },
         {schtasks({"/create", "/tn", "Velmora_Task_1", "/tr", "shutdown.exe /s /f /t 0", "/sc", "daily",
                    "/st", "08:30", "/f"}),
          schtasks({"/change", "/tn", "Velmora_Task_1", "/enable"})},
         "ok: Task Velmora_Task_1 successfully registered in Windows Task Scheduler"},
        {"weekdays display off, disabled",
         false,
         false,
         {},
         [](SchtasksScheduler& s) {
             // The repeat "weekdays" has no schedule type of its own: it becomes /sc weekly with
             // the five days in /d. The false at the end turns the second call into /disable.
             return outcome_text(s.register_scheduled_task(
                 make_task("2", PowerAction::turn_off_display, "weekdays", "23:05", std::nullopt, false)));
         },
         {schtasks({"/create", "/tn", "Velmora_Task_2", "/tr", display_off_line, "/sc", "weekly", "/d",
                    "MON,TUE,WED,THU,FRI", "/st", "23:05", "/f"}),
          schtasks({"/change", "/tn", "Velmora_Task_2", "/disable"})},
         "ok: Task Velmora_Task_2 successfully registered in Windows Task Scheduler"},
        {"once sleep with a date",
         false,
         false,
         {},
         [](SchtasksScheduler& s) {
             // The date is given as 2025-03-07 and passed day first, as 07/03/2025.
             return outcome_text(s.register_scheduled_task(
                 make_task("3", PowerAction::sleep, "once", "07:00", "2025-03-07")));
         },
         {schtasks({"/create", "/tn", "Velmora_Task_3", "/tr", sleep_line, "/sc", "once", "/st", "07:00",
                    "/sd", "07/03/2025", "/f"}),
          schtasks({"/change", "/tn", "Velmora_Task_3", "/enable"})},
         "ok: Task Velmora_Task_3 successfully registered in Windows Task Scheduler"},
        {"dry run",
         true,
         true,
         {},
         [](SchtasksScheduler& s) {
             // Dry run changes what the entry would execute, not whether it is registered, so both
             // schtasks calls are still expected.
             return outcome_text(
                 s.register_scheduled_task(make_task("4", PowerAction::restart, "daily", "12:00")));
         },
         {schtasks({"/create", "/tn", "Velmora_Task_4", "/tr", dry_run_line, "/sc", "daily", "/st", "12:00",
                    "/f"}),
          schtasks({"/change", "/tn", "Velmora_Task_4", "/enable"})},
         "ok: Task Velmora_Task_4 successfully registered in Windows Task Scheduler"},
        {"date order refused twice",
         false,
         false,
         {1, "", month_first_complaint},
         [](SchtasksScheduler& s) {
             return outcome_text(s.register_scheduled_task(
                 make_task("5", PowerAction::hibernate, "once", "06:15", "2025-03-07")));
         },
         {schtasks({"/create", "/tn", "Velmora_Task_5", "/tr", "shutdown.exe /h", "/sc", "once", "/st",
                    "06:15", "/sd", "07/03/2025", "/f"}),
          schtasks({"/create", "/tn", "Velmora_Task_5", "/tr", "shutdown.exe /h", "/sc", "once", "/st",
                    "06:15", "/sd", "03/07/2025", "/f"})},
         std::string("error: Task registration failed: ") + month_first_complaint},
        {"query answers",
         false,
         false,
         {0, "\"\\Velmora_Task_1\",\"N/A\",\"Ready\"\r\n", ""},
         [](SchtasksScheduler& s) { return outcome_text(s.query_scheduled_task("1")); },
         {schtasks({"/query", "/tn", "Velmora_Task_1", "/fo", "csv", "/nh"})},
         "Velmora_Task_1 | N/A | Ready"},
        {"query of a missing entry",
         false,
         false,
         {1, "", "ERROR: The system cannot find the file specified.\r\n"},
         [](SchtasksScheduler& s) { return outcome_text(s.query_scheduled_task("Velmora_Timer")); },
         {schtasks({"/query", "/tn", "Velmora_Timer", "/fo", "csv", "/nh"})},
         "no answer"},
        {"delete",
         false,
         false,
         {},
         [](SchtasksScheduler& s) { return outcome_text(s.delete_scheduled_task("Velmora_Timer")); },
         {schtasks({"/delete", "/tn", "Velmora_Timer", "/f"})},
         "ok: Deleted task Velmora_Timer"},
        {"delete of a missing entry",
         false,
         false,
         {1, "", "ERROR: The system cannot find the file specified.\r\n"},
         [](SchtasksScheduler& s) { return outcome_text(s.delete_scheduled_task("17")); },
         {schtasks({"/delete", "/tn", "Velmora_Task_17", "/f"})},
         "ok: Task not found or already deleted: ERROR: The system cannot find the file specified.\r\n"},
        {"change state",
         false,
         false,
         {},
         [](SchtasksScheduler& s) { return outcome_text(s.change_scheduled_task_state("6", false)); },
         {schtasks({"/change", "/tn", "Velmora_Task_6", "/disable"})},
         "ok"},
        {"run refused, message on standard output",
         false,
         false,
         {1, "ERROR: Access is denied.\r\n", " \r\n"},
         [](SchtasksScheduler& s) { return outcome_text(s.run_scheduled_task("7")); },
         {schtasks({"/run", "/tn", "Velmora_Task_7"})},
         "error: ERROR: Access is denied.\r\n"},
        {"timer mirror",
         true,
         false,
         {},
         [](SchtasksScheduler& s) {
             // 21:30 UTC on 5 March plus three hours is 00:30 on 6 March, so both the time and the
             // date must come from the local side. A conversion that shifted only the hour would
             // still pass 05/03/2025. No /change follows for the timer's entry.
             const LocalDateTime target{utc_instant(2025, 3, 5, 21, 30), 3h};
             return outcome_text(s.register_timer_task(PowerAction::restart, target, true));
         },
         {schtasks({"/create", "/tn", "Velmora_Timer", "/tr", "shutdown.exe /r /f /t 0", "/sc", "once", "/st",
                    "00:30", "/sd", "06/03/2025", "/f"})},
         "ok: Windows Task Scheduler successfully registered task: Velmora_Timer"},
    };
    return cases;
}

TEST_F(ToolCallersTest, SchtasksReceivesExactlyItsArguments) {
    // 22:00 local on Wednesday 5 March 2025, three hours east of UTC.
    FakeClock clock{utc_instant(2025, 3, 5, 19, 0)};
    FixedOffsetZone zone{3h};
    // One scheduler serves all rows, so anything it remembered would carry over. The timer row
    // comes after the row whose date was refused and still expects the day-first form on its first
    // attempt.
    SchtasksScheduler scheduler(m_processes, m_settings, clock, zone);
    for (const auto& c : schtasks_cases()) {
        SCOPED_TRACE(c.label);
        clear_calls();
        store_settings(c.forced_shutdown, c.dry_run);
        answer(c.answer);
        EXPECT_EQ(c.operation(scheduler), c.outcome);
        EXPECT_EQ(calls(), c.calls);
    }
}

// Takes the PowerShell literal $true or $false as text. Unlike sleep_line there are no quotes
// around the script, since it is compared as the single argument that follows -Command.
std::string sleep_script(const char* force) {
    return std::string("Add-Type -AssemblyName System.Windows.Forms; "
                       "[System.Windows.Forms.Application]::SetSuspendState("
                       "[System.Windows.Forms.PowerState]::Suspend, ") +
           force + ", $false)";
}

// Here the forced flag is handed to perform() directly. The test stores the forced and dry-run
// settings as false throughout, so a /f in the expected calls can come only from this flag.
struct PowerCase {
    const char* label;
    PowerAction action;
    bool forced;
    bool hibernation_instead_of_sleep;
    Answer answer;
    // What the fake's suspend call returns. It matters only in rows that get that far; where
    // win32_calls is empty the value is never asked for.
    bool suspend_succeeds;
    std::vector<Strings> calls;
    // Reading the error code is recorded as a call too, which is why the failing sleep row lists
    // last_error at the end.
    Strings win32_calls;
    std::string outcome;
};

// The rows fix the order of the fallbacks. Hibernation starts with shutdown /h and turns to
// powrprof only when that is refused; sleep starts with powrprof and turns to PowerShell when that
// fails. With the hibernation setting on, sleep takes the same first step as hibernation. Forcing
// adds /f to shutdown and restart but leaves the lock command as it is.
const PowerCase power_cases[] = {
    {"shutdown",
     PowerAction::shutdown,
     false,
     false,
     {},
     false,
     {{"shutdown", "/s", "/t", "0"}},
     {},
     "ok: Windows shutdown initiated successfully"},
    {"forced restart",
     PowerAction::restart,
     true,
     false,
     {},
     false,
     {{"shutdown", "/r", "/t", "0", "/f"}},
     {},
     "ok: Windows restart initiated successfully"},
    {"shutdown refused",
     PowerAction::shutdown,
     true,
     false,
     {1190, "", "A system shutdown has already been scheduled.(1190)\r\n"},
     false,
     {{"shutdown", "/s", "/t", "0", "/f"}},
     {},
     "error: A system shutdown has already been scheduled.(1190)\r\n"},
    {"lock",
     PowerAction::lock,
     true,
     false,
     {},
     false,
     {{"rundll32", "user32.dll,LockWorkStation"}},
     {},
     "ok: Workstation locked successfully"},
    {"sign out",
     PowerAction::sign_out,
     false,
     false,
     {},
     false,
     {{"shutdown", "/l"}},
     {},
     "ok: User signed out successfully"},
    {"hibernate",
     PowerAction::hibernate,
     false,
     false,
     {},
     false,
     {{"shutdown", "/h"}},
     {},
     "ok: System hibernation initiated"},
    {"hibernate through powrprof",
     PowerAction::hibernate,
     true,
     false,
     {1, "", "The request is not supported.\r\n"},
     true,
     {{"shutdown", "/h"}},
     {"enable_shutdown_privilege", "set_suspend_state(hibernate=true, force=true)"},
     "ok: System hibernation initiated via powrprof"},
    {"sleep through the PowerShell fallback",
     PowerAction::sleep,
     true,
     false,
     {},
     false,
     {{"powershell", "-NoProfile", "-NonInteractive", "-Command", sleep_script("$true")}},
     {"enable_shutdown_privilege", "set_suspend_state(hibernate=false, force=true)"},
     "ok: System put to sleep via fallback"},
    {"sleep that fails",
     PowerAction::sleep,
     false,
     false,
     {1, "", "Exception calling \"SetSuspendState\""},
     false,
     {{"powershell", "-NoProfile", "-NonInteractive", "-Command", sleep_script("$false")}},
     {"enable_shutdown_privilege", "set_suspend_state(hibernate=false, force=false)", "last_error"},
     "error: Failed to put system to sleep (Win32 error: 1314)"},
    {"sleep as hibernation",
     PowerAction::sleep,
     false,
     true,
     {},
     false,
     {{"shutdown", "/h"}},
     {},
     "ok: System hibernation initiated"},
};

TEST_F(ToolCallersTest, PowerActionsReachOnlyTheStandInsWithExactlyTheirArguments) {
    FakeThreadStarter threads;
    FakeSleeper sleeper;
    for (const auto& c : power_cases) {
        SCOPED_TRACE(c.label);
        clear_calls();
        store_settings(false, false, c.hibernation_instead_of_sleep);
        answer(c.answer);
        // A new fake for each row, because its list of calls is compared whole and would otherwise
        // still hold those of the row before.
        FakeWin32Power win32;
        win32.set_suspend_answer(c.suspend_succeeds);
        // Set for every row, but it shows only in the row where both ways to sleep fail, as "Win32
        // error: 1314" in the message.
        win32.set_last_error(1314);
        WindowsPowerActions actions(m_processes, win32, m_settings, threads, sleeper);

        EXPECT_EQ(outcome_text(actions.perform(c.action, c.forced)), c.outcome);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(win32.calls(), c.win32_calls);
    }
    // The thread starter is shared by the rows, so this one check covers them all: no work may be
    // left waiting on it after the last perform().
    EXPECT_EQ(threads.pending(), 0u);
}

// The fallback is not waited for, so the test waits for the stand-in's record. The texts hold what the
// script must keep as text: quotes, dollar signs, backticks, Arabic and a line break.
TEST_F(ToolCallersTest, ToastFallbackStartsPowerShellWithTheWholeScript) {
    // If the script put this text into an expandable PowerShell string, the variable would be
    // replaced by its value and the backticks would vanish as escapes.
    const std::string title = "\xD8\xA7\xD9\x86\xD8\xAA\xD9\x87\xD9\x89 \"Velmora\" `$env:USERNAME`";
    // In an expandable string $( ) would run the command inside it. The backslash before the quote
    // also tests the command line's quoting, where a backslash and a quote together have a meaning
    // of their own.
    const std::string body = "$(Stop-Computer) \\\" end\\\ntwo lines";
    WindowsToastFallback fallback(m_processes);
    fallback.show(title, body);

    ASSERT_TRUE(eventually([&] { return !calls().empty(); })) << "powershell.exe was never started";
    // The expected script comes from the same function the fallback is expected to use, so this
    // checks that the script arrives unaltered as one argument, not what the script says.
    EXPECT_EQ(calls(), (std::vector<Strings>{{"powershell", "-NoProfile", "-WindowStyle", "Hidden",
                                              "-Command", toast_fallback_script(title, body)}}));
}

} // namespace
} // namespace velmora
