/*
 * Drives the Windows power actions over fakes and checks the tool runs, Win32 calls, waits and
 * outcome texts that come of them. A test first queues answers on the fakes, then calls perform,
 * then compares the recorded calls with an exact list, so a missing, extra or reordered call fails
 * as much as a wrong one. Answers left unset matter too: a run then exits with success, while a
 * suspend request is refused. The fixture's fakes keep their records for a whole test, so loops
 * either clear the process calls or build a new Win32 fake for the round.
 */
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_win32_power.h"
#include "power_test_support.h"
#include "system/windows_power_actions.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using testing::FakeProcessRunner;
using testing::FakeSleeper;
using testing::FakeThreadStarter;
using testing::FakeWin32Power;
using testing::ProcessCall;
using testing::StoredSettings;
using Strings = std::vector<std::string>;

ProcessCall run_of(std::string program, Strings arguments) {
    return {ProcessCall::Kind::run, std::move(program), std::move(arguments)};
}

// The force argument is PowerShell source text, "$true" or "$false", pasted in as the second
// parameter of SetSuspendState. The third stays $false, which leaves wake events enabled. The
// script is compared as a whole, so a changed space here fails the fallback test.
std::string powershell_script(const char* force) {
    return std::string("Add-Type -AssemblyName System.Windows.Forms; "
                       "[System.Windows.Forms.Application]::SetSuspendState("
                       "[System.Windows.Forms.PowerState]::Suspend, ") +
           force + ", $false)";
}

// Spells a suspend request the way FakeWin32Power records it: suspend_call(true, false) gives
// "set_suspend_state(hibernate=true, force=false)".
std::string suspend_call(bool hibernate, bool force) {
    return std::string("set_suspend_state(hibernate=") + (hibernate ? "true" : "false") +
           ", force=" + (force ? "true" : "false") + ")";
}

// Folds both kinds of outcome into one string, so a comparison can be made without first asserting
// success and a mismatch prints the error itself. The "failure: " prefix keeps an error from
// passing for a success with the same words.
std::string outcome_text(const Result<std::string>& outcome) {
    return outcome.ok() ? *outcome : "failure: " + outcome.error();
}

class WindowsPowerActionsTest : public ::testing::Test {
protected:
    Result<std::string> perform(PowerAction action, bool forced) { return m_actions.perform(action, forced); }

    StoredSettings m_settings;
    FakeProcessRunner m_processes;
    FakeWin32Power m_win32;
    FakeThreadStarter m_threads;
    FakeSleeper m_sleeper;
    // Must stay the last member: its initializer uses the fakes and the settings store above, and
    // members are built in the order they are declared.
    WindowsPowerActions m_actions{m_processes, m_win32, m_settings.store, m_threads, m_sleeper};
};

// The four actions that are one tool run each.
struct ToolCase {
    PowerAction action;
    // Changes the expected arguments for shutdown and restart only, which gain a final "/f". Lock
    // and sign-out have the same arguments in both of their rows.
    bool forced;
    const char* program;
    Strings arguments;
    const char* success;
};

// Two rows per action, one for each value of the forced flag. "/t 0" makes shutdown.exe act
// without its usual delay.
const ToolCase tool_cases[] = {
    {PowerAction::shutdown,
     false,
     "shutdown.exe",
     {"/s", "/t", "0"},
     "Windows shutdown initiated successfully"},
    {PowerAction::shutdown,
     true,
     "shutdown.exe",
     {"/s", "/t", "0", "/f"},
     "Windows shutdown initiated successfully"},
    {PowerAction::restart,
     false,
     "shutdown.exe",
     {"/r", "/t", "0"},
     "Windows restart initiated successfully"},
    {PowerAction::restart,
     true,
     "shutdown.exe",
     {"/r", "/t", "0", "/f"},
     "Windows restart initiated successfully"},
    {PowerAction::lock,
     false,
     "rundll32.exe",
     {"user32.dll,LockWorkStation"},
     "Workstation locked successfully"},
    {PowerAction::lock,
     true,
     "rundll32.exe",
     {"user32.dll,LockWorkStation"},
     "Workstation locked successfully"},
    {PowerAction::sign_out, false, "shutdown.exe", {"/l"}, "User signed out successfully"},
    {PowerAction::sign_out, true, "shutdown.exe", {"/l"}, "User signed out successfully"},
};

TEST_F(WindowsPowerActionsTest, EachToolActionRunsItsToolWithExactlyItsArguments) {
    for (const auto& c : tool_cases) {
        SCOPED_TRACE(std::string(c.success) + (c.forced ? ", forced" : ""));
        // The fake is shared by the rows, so without this the list compared below would still hold
        // the runs of the rows before.
        m_processes.clear_calls();
        // Text on both streams with exit code 0 shows that the exit code alone decides success and
        // that the tool's own words do not reach the outcome.
        m_processes.queue_exit(0, "ignored output", "ignored warning");
        Result<std::string> outcome = perform(c.action, c.forced);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, c.success);
        // Comparing with a list of one also proves that no second run followed.
        EXPECT_EQ(m_processes.calls(), std::vector<ProcessCall>{run_of(c.program, c.arguments)});
    }
    EXPECT_TRUE(m_win32.calls().empty());
    // Checked once after the loop, as nothing clears these two fakes: no row may have touched
    // Win32 or left work for a thread.
    EXPECT_EQ(m_threads.pending(), 0u);
}

TEST_F(WindowsPowerActionsTest, AFailedToolRunFailsWithItsStandardErrorOrTheSystemText) {
    struct Failure {
        const char* name;
        // Failure comes in two layers. A tool that ran and exited non-zero is a successful Result
        // holding its output, while a tool that never started is a failed Result holding the
        // system's text.
        Result<ProcessOutput> run;
        std::string error;
    };
    // The first row keeps its trailing "\r\n" in the expected error, so the text must be passed on
    // untrimmed. In the silent row "only output" must not stand in for the missing error text.
    const Failure failures[] = {
        {"non-zero exit",
         testing::process_exited(1190, "out", "A system shutdown has already been scheduled.(1190)\r\n"),
         "A system shutdown has already been scheduled.(1190)\r\n"},
        // Nothing on standard error gives an empty failure text, still a failure.
        {"non-zero exit, silent", testing::process_exited(1, "only output", ""), ""},
        {"not started", testing::process_not_started("The system cannot find the file specified."),
         "The system cannot find the file specified."},
    };
    for (const auto& c : tool_cases) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(std::string(c.success) + ": " + failure.name);
            m_processes.clear_calls();
            m_processes.queue_run_result(failure.run);
            Result<std::string> outcome = perform(c.action, c.forced);
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(outcome.error(), failure.error);
            // One call means that a failed tool is neither retried nor replaced by another.
            EXPECT_EQ(m_processes.calls().size(), 1u);
        }
    }
    EXPECT_TRUE(m_win32.calls().empty());
}

TEST_F(WindowsPowerActionsTest, SleepAsksForThePrivilegeThenSuspends) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        // A new fake for each round, since the exact list below must not contain the calls of the
        // round before.
        FakeWin32Power win32;
        WindowsPowerActions actions(m_processes, win32, m_settings.store, m_threads, m_sleeper);
        win32.set_suspend_answer(true);
        Result<std::string> outcome = actions.perform(PowerAction::sleep, forced);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "System put to sleep successfully");
        // The order is part of the check: Windows requires the shutdown privilege to be enabled
        // before it lets a process suspend the system.
        EXPECT_EQ(win32.calls(), (Strings{"enable_shutdown_privilege", suspend_call(false, forced)}));
    }
    // The process fake is never cleared in this test, so this covers both rounds: a suspend that
    // works must not start PowerShell.
    EXPECT_TRUE(m_processes.calls().empty());
}

TEST_F(WindowsPowerActionsTest, SleepFallsBackToPowerShellWhenSetSuspendStateFails) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        m_processes.clear_calls();
        m_processes.queue_exit(0);
        // No suspend answer is set on m_win32, so the fake refuses the request and the PowerShell
        // run queued above decides the outcome.
        Result<std::string> outcome = perform(PowerAction::sleep, forced);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "System put to sleep via fallback");
        EXPECT_EQ(m_processes.calls(),
                  std::vector<ProcessCall>{
                      run_of("powershell.exe", {"-NoProfile", "-NonInteractive", "-Command",
                                                powershell_script(forced ? "$true" : "$false")})});
    }
}

TEST_F(WindowsPowerActionsTest, SleepFailsWithTheLastWin32ErrorReadAfterTheFallback) {
    struct Case {
        const char* name;
        Result<ProcessOutput> fallback;
        // Unsigned on purpose: the last row expects 0xFFFFFFFF to be printed as 4294967295, where
        // a signed conversion would give -1.
        std::uint32_t code;
        const char* error;
    };
    const Case cases[] = {
        {"PowerShell exits non-zero", testing::process_exited(1, "", "failed"), 1314,
         "Failed to put system to sleep (Win32 error: 1314)"},
        {"PowerShell does not start", testing::process_not_started(), 2,
         "Failed to put system to sleep (Win32 error: 2)"},
        {"the code is unsigned", testing::process_exited(1), 0xFFFFFFFFu,
         "Failed to put system to sleep (Win32 error: 4294967295)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWin32Power win32;
        WindowsPowerActions actions(m_processes, win32, m_settings.store, m_threads, m_sleeper);
        win32.set_last_error(c.code);
        Strings win32_calls_during_fallback;
        // Runs in place of the fallback process and copies the Win32 calls made up to that moment.
        // It captures this round's locals by reference while m_processes outlives them, so each
        // round has to install its own hook before performing.
        m_processes.on_run([&](const std::string&, const Strings&) {
            win32_calls_during_fallback = win32.calls();
            return c.fallback;
        });
        Result<std::string> outcome = actions.perform(PowerAction::sleep, true);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), c.error);
        // "last_error" is absent here but present in the full list below, which places the read of
        // the error code after the fallback.
        EXPECT_EQ(win32_calls_during_fallback,
                  (Strings{"enable_shutdown_privilege", suspend_call(false, true)}));
        EXPECT_EQ(win32.calls(),
                  (Strings{"enable_shutdown_privilege", suspend_call(false, true), "last_error"}));
    }
}

TEST_F(WindowsPowerActionsTest, HibernateRunsShutdownWithH) {
    for (bool forced : {false, true}) {
        m_processes.clear_calls();
        // No exit is queued, so the fake answers with its default success. The forced flag must
        // leave the arguments at "/h" alone.
        Result<std::string> outcome = perform(PowerAction::hibernate, forced);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "System hibernation initiated");
        EXPECT_EQ(m_processes.calls(), std::vector<ProcessCall>{run_of("shutdown.exe", {"/h"})});
    }
    EXPECT_TRUE(m_win32.calls().empty());
}

TEST_F(WindowsPowerActionsTest, HibernateThatCannotStartShutdownHasNoFallback) {
    // A suspend would succeed if it were tried, so a fallback taken by mistake would turn the
    // expected failure into a success.
    m_win32.set_suspend_answer(true);
    m_processes.queue_run_start_failure("The system cannot find the file specified.");
    Result<std::string> outcome = perform(PowerAction::hibernate, true);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "The system cannot find the file specified.");
    EXPECT_TRUE(m_win32.calls().empty());
}

TEST_F(WindowsPowerActionsTest, HibernateFallsBackToSetSuspendStateWhenShutdownFails) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        // The suspend fallback is tried with both answers, because the answer decides between a
        // success text of its own and the first tool's error.
        for (bool suspended : {true, false}) {
            FakeWin32Power win32;
            WindowsPowerActions actions(m_processes, win32, m_settings.store, m_threads, m_sleeper);
            win32.set_suspend_answer(suspended);
            m_processes.queue_exit(1, "", "Hibernation is not enabled.");
            Result<std::string> outcome = actions.perform(PowerAction::hibernate, forced);
            // The same two calls are expected whether or not the suspend works, so this path never
            // reads the last Win32 error. The forced flag is handed on, as shutdown.exe had no use
            // for it.
            EXPECT_EQ(win32.calls(), (Strings{"enable_shutdown_privilege", suspend_call(true, forced)}));
            if (suspended) {
                ASSERT_TRUE(outcome.ok()) << outcome.error();
                EXPECT_EQ(*outcome, "System hibernation initiated via powrprof");
            } else {
                ASSERT_FALSE(outcome.ok());
                // When both ways fail, the standard error of shutdown.exe is reported, as it names
                // the actual cause.
                EXPECT_EQ(outcome.error(), "Hibernation is not enabled.");
            }
        }
    }
}

TEST_F(WindowsPowerActionsTest, SleepWithHibernationInsteadTakesTheHibernatePathWholly) {
    m_settings.set_hibernation_instead_of_sleep(true);
    // With this answer an ordinary sleep would succeed as well, so only the texts and the recorded
    // calls can tell the two paths apart.
    m_win32.set_suspend_answer(true);

    m_processes.queue_exit(0);
    Result<std::string> outcome = perform(PowerAction::sleep, false);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "System hibernation initiated");
    EXPECT_EQ(m_processes.calls(), std::vector<ProcessCall>{run_of("shutdown.exe", {"/h"})});
    EXPECT_TRUE(m_win32.calls().empty());

    // Its fallback too, with the same forced flag.
    m_processes.queue_exit(1);
    outcome = perform(PowerAction::sleep, true);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "System hibernation initiated via powrprof");
    // The first half made no Win32 call, so these two belong to the second sleep. hibernate=true
    // shows that the fallback stays on the hibernate path and does not turn into a plain suspend.
    EXPECT_EQ(m_win32.calls(), (Strings{"enable_shutdown_privilege", suspend_call(true, true)}));
}

TEST_F(WindowsPowerActionsTest, SleepReadsTheSettingAtEachSleep) {
    m_win32.set_suspend_answer(true);
    m_settings.set_hibernation_instead_of_sleep(true);
    EXPECT_EQ(outcome_text(perform(PowerAction::sleep, false)), "System hibernation initiated");
    m_settings.set_hibernation_instead_of_sleep(false);
    // The same actions object served the sleep before, so a setting cached at construction or at
    // first use would still give the hibernation text.
    EXPECT_EQ(outcome_text(perform(PowerAction::sleep, false)), "System put to sleep successfully");
    // An unusable file counts as the defaults, in which the setting is off.
    m_settings.write_bytes("{\"hibernation_instead_of_sleep\": true");
    // The broken JSON says true but lacks its closing brace. Taking the value from it anyway would
    // bring back the hibernation text.
    EXPECT_EQ(outcome_text(perform(PowerAction::sleep, false)), "System put to sleep successfully");
}

TEST_F(WindowsPowerActionsTest, TurnOffDisplayReturnsBeforeTheBroadcastWhichFollowsAWaitOf500Ms) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        FakeWin32Power win32;
        FakeSleeper sleeper;
        WindowsPowerActions actions(m_processes, win32, m_settings.store, m_threads, sleeper);
        Strings win32_calls_at_wait;
        // Copies the Win32 calls at the moment of the wait. The copy has to be empty, or the
        // broadcast would have come before the pause.
        sleeper.on_sleep([&](milliseconds) { win32_calls_at_wait = win32.calls(); });

        Result<std::string> outcome = actions.perform(PowerAction::turn_off_display, forced);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "Display turn-off command scheduled successfully");
        // The fake starter holds the thread's body back until run_pending, which makes "perform
        // has returned, the thread has not yet run" a state the test can inspect. The starter is
        // shared by both rounds, so a count of one in the second also shows that the first body is
        // gone.
        EXPECT_EQ(m_threads.pending(), 1u);
        EXPECT_TRUE(sleeper.sleeps().empty());
        EXPECT_TRUE(win32.calls().empty());

        m_threads.run_pending();
        EXPECT_EQ(sleeper.sleeps(), std::vector<milliseconds>{milliseconds{500}});
        EXPECT_TRUE(win32_calls_at_wait.empty());
        EXPECT_EQ(win32.calls(), Strings{"broadcast_display_off"});
    }
    EXPECT_TRUE(m_processes.calls().empty());
}

TEST_F(WindowsPowerActionsTest, TurnOffDisplayFailsWhenNoThreadStarts) {
    m_threads.fail_with("Resource temporarily unavailable");
    Result<std::string> outcome = perform(PowerAction::turn_off_display, false);
    ASSERT_FALSE(outcome.ok());
    // Looks for the system's text inside the error instead of comparing the whole, which leaves
    // the words around it free to change.
    EXPECT_NE(outcome.error().find("Resource temporarily unavailable"), std::string::npos) << outcome.error();
    EXPECT_EQ(m_threads.pending(), 0u);
    EXPECT_TRUE(m_win32.calls().empty());
}

} // namespace
} // namespace velmora
