/*
 * Checks that execute_power_action either simulates an action or passes it on, judging it by the
 * returned Result, the console lines and the calls the fakes recorded. Dry runs go first to a
 * recording fake and then through the real Windows and Linux decision layers, both driven by one
 * table of actions and messages. Runs without dry run use the recording fake alone, once
 * succeeding and once refusing.
 */
#include "fakes/fake_console.h"
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_display.h"
#include "fakes/fake_logind.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_win32_power.h"
#include "power_test_support.h"
#include "system/linux_power_actions.h"
#include "system/power.h"
#include "system/windows_power_actions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::FakeConsole;
using testing::FakeDisplay;
using testing::FakeLogind;
using testing::FakePowerActions;
using testing::FakeProcessRunner;
using testing::FakeSleeper;
using testing::FakeThreadStarter;
using testing::FakeWin32Power;
using testing::StoredSettings;

// Pairs an action with the exact text a dry run must both return and write as its single output
// line.
struct DryRunCase {
    PowerAction action;
    const char* message;
};

// Both dry-run tests loop over this table, so an action left out of it is tested by neither. The
// wording is matched exactly: sign_out must read "SignOut", in one word.
const DryRunCase dry_run_cases[] = {
    {PowerAction::shutdown, "[Dry Run] Successfully simulated action: Shutdown"},
    {PowerAction::restart, "[Dry Run] Successfully simulated action: Restart"},
    {PowerAction::sleep, "[Dry Run] Successfully simulated action: Sleep"},
    {PowerAction::hibernate, "[Dry Run] Successfully simulated action: Hibernate"},
    {PowerAction::lock, "[Dry Run] Successfully simulated action: Lock"},
    {PowerAction::sign_out, "[Dry Run] Successfully simulated action: SignOut"},
    {PowerAction::turn_off_display, "[Dry Run] Successfully simulated action: TurnOffDisplay"},
};

TEST(ExecutePowerAction, DryRunOnlyWritesTheLineAndReturnsIt) {
    for (const auto& [action, message] : dry_run_cases) {
        for (bool forced : {false, true}) {
            SCOPED_TRACE(std::string(message) + (forced ? ", forced" : ""));
            // Fresh fakes on each pass keep the exact one-line check valid; a shared console would
            // already hold two lines on the second pass.
            FakePowerActions actions;
            FakeConsole console;
            Result<std::string> outcome = execute_power_action(actions, console, action, forced, true);
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            EXPECT_EQ(*outcome, message);
            EXPECT_EQ(console.out_lines(), std::vector<std::string>{message});
            EXPECT_TRUE(console.error_lines().empty());
            EXPECT_TRUE(actions.calls().empty());
        }
    }
}

// The same over both real decision layers: no tool, no privilege, no Win32 or login manager call, no thread,
// and the sleep's setting is not read (a settings file that would turn sleep into hibernation is ignored).
TEST(ExecutePowerAction, DryRunTouchesNothingInEitherPlatformForm) {
    StoredSettings settings;
    settings.set_hibernation_instead_of_sleep(true);
    FakeProcessRunner processes;
    FakeWin32Power win32;
    FakeLogind logind;
    FakeDisplay display;
    FakeThreadStarter threads;
    FakeSleeper sleeper;
    WindowsPowerActions windows(processes, win32, settings.store, threads, sleeper);
    LinuxPowerActions linux_actions(logind, display, settings.store, threads, sleeper);

    // Both forms share the fakes above, so the checks after the loops cover all fourteen runs
    // together.
    for (PowerActions* actions : std::vector<PowerActions*>{&windows, &linux_actions}) {
        for (const auto& [action, message] : dry_run_cases) {
            SCOPED_TRACE(message);
            FakeConsole console;
            Result<std::string> outcome = execute_power_action(*actions, console, action, true, true);
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            EXPECT_EQ(*outcome, message);
            EXPECT_EQ(console.out_lines(), std::vector<std::string>{message});
        }
    }
    EXPECT_TRUE(processes.calls().empty());
    EXPECT_TRUE(win32.calls().empty());
    EXPECT_TRUE(logind.calls().empty());
    // A started thread would wait here without having run, so this catches deferred work that the
    // other recorders could not show yet.
    EXPECT_EQ(threads.pending(), 0u);
    EXPECT_EQ(display.turn_offs(), 0);
}

TEST(ExecutePowerAction, WithoutDryRunThePlatformOutcomeComesBackAndNothingIsWritten) {
    for (bool forced : {false, true}) {
        FakePowerActions actions;
        FakeConsole console;
        Result<std::string> done =
            execute_power_action(actions, console, PowerAction::hibernate, forced, false);
        ASSERT_TRUE(done.ok());
        EXPECT_EQ(*done, "Action performed");

        // The same fake refuses from here on, so the successful call has to come first.
        actions.fail_with("Access is denied.");
        Result<std::string> refused =
            execute_power_action(actions, console, PowerAction::lock, forced, false);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Access is denied.");

        // The refused lock is recorded too, and each call carries the forced flag unchanged. The
        // outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(actions.calls(), (std::vector<FakePowerActions::Call>{{PowerAction::hibernate, forced},
                                                                        {PowerAction::lock, forced}}));
        EXPECT_TRUE(console.lines().empty());
    }
}

} // namespace
} // namespace velmora
