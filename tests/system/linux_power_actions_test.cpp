/*
 * Checks that LinuxPowerActions turns a power action into a single login manager call, or, for the
 * display, into work queued for a detached thread. Fakes stand in for the login manager, the
 * display, the thread starter and the sleeper, so no machine is suspended and no real time passes.
 * Two tests run one shared table, first with the call succeeding and then with it refused. The
 * display tests drive the queued work by hand: perform() queues it, and run_pending() then runs
 * the wait and the turn-off on the test's own thread.
 */
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_display.h"
#include "fakes/fake_logind.h"
#include "power_test_support.h"
#include "system/linux_power_actions.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using testing::FakeDisplay;
using testing::FakeLogind;
using testing::FakeSleeper;
using testing::FakeThreadStarter;
using testing::StoredSettings;
using Strings = std::vector<std::string>;

class LinuxPowerActionsTest : public ::testing::Test {
protected:
    // The order of these members matters: m_actions comes last because its initializer uses the
    // five above it, and members are initialized in the order they are declared.
    StoredSettings m_settings;
    FakeLogind m_logind;
    FakeDisplay m_display;
    FakeThreadStarter m_threads;
    FakeSleeper m_sleeper;
    LinuxPowerActions m_actions{m_logind, m_display, m_settings.store, m_threads, m_sleeper};
};

// One row of the table: the action and flag passed to perform(), the stored setting it runs under,
// and what must come out of it.
struct LogindCase {
    PowerAction action;
    bool forced;
    // Written to the settings before the action runs. It is true only in the two sleep rows that
    // must end in hibernate.
    bool hibernation_instead_of_sleep;
    const char* call;     // the one login manager call, as FakeLogind records it
    const char* refusing; // its name, to make it fail
    const char* success;
};

// For lock and sign_out both values of forced give the same call, since those calls carry no flag.
// For sleep the setting picks the call and forced still passes through: with the setting on and
// forced true, the expected call is "hibernate(forced=true)". The hibernate rows leave the setting
// off, so they show that hibernating does not depend on it.
const LogindCase logind_cases[] = {
    {PowerAction::shutdown, false, false, "power_off(forced=false)", "power_off",
     "Windows shutdown initiated successfully"},
    {PowerAction::shutdown, true, false, "power_off(forced=true)", "power_off",
     "Windows shutdown initiated successfully"},
    {PowerAction::restart, false, false, "reboot(forced=false)", "reboot",
     "Windows restart initiated successfully"},
    {PowerAction::restart, true, false, "reboot(forced=true)", "reboot",
     "Windows restart initiated successfully"},
    {PowerAction::sleep, false, false, "suspend(forced=false)", "suspend",
     "System put to sleep successfully"},
    {PowerAction::sleep, true, false, "suspend(forced=true)", "suspend", "System put to sleep successfully"},
    {PowerAction::sleep, false, true, "hibernate(forced=false)", "hibernate", "System hibernation initiated"},
    {PowerAction::sleep, true, true, "hibernate(forced=true)", "hibernate", "System hibernation initiated"},
    {PowerAction::hibernate, false, false, "hibernate(forced=false)", "hibernate",
     "System hibernation initiated"},
    {PowerAction::hibernate, true, true, "hibernate(forced=true)", "hibernate",
     "System hibernation initiated"},
    {PowerAction::lock, false, false, "lock_session()", "lock_session", "Workstation locked successfully"},
    {PowerAction::lock, true, false, "lock_session()", "lock_session", "Workstation locked successfully"},
    {PowerAction::sign_out, false, false, "terminate_session()", "terminate_session",
     "User signed out successfully"},
    {PowerAction::sign_out, true, false, "terminate_session()", "terminate_session",
     "User signed out successfully"},
};

std::string trace_of(const LogindCase& c) {
    // The suffix tells apart rows that share a call: unforced sleep with the setting on and
    // unforced hibernate both give "hibernate(forced=false)".
    return std::string(c.call) + (c.hibernation_instead_of_sleep ? ", hibernation instead of sleep" : "");
}

TEST(LinuxPowerActions, EachActionIsOneLoginManagerCallWithItsFlag) {
    for (const auto& c : logind_cases) {
        SCOPED_TRACE(trace_of(c));
        // Everything is built anew for each row, so the recorded calls belong to this row alone
        // and no setting carries over.
        StoredSettings settings;
        settings.set_hibernation_instead_of_sleep(c.hibernation_instead_of_sleep);
        FakeLogind logind;
        FakeDisplay display;
        FakeThreadStarter threads;
        FakeSleeper sleeper;
        LinuxPowerActions actions(logind, display, settings.store, threads, sleeper);

        Result<std::string> outcome = actions.perform(c.action, c.forced);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, c.success);
        // Comparing the whole list also rules out a second call, such as a suspend next to the
        // hibernate.
        EXPECT_EQ(logind.calls(), Strings{c.call});
        // Login manager actions finish inside perform(); only the display turn-off leaves work for
        // another thread.
        EXPECT_EQ(threads.pending(), 0u);
    }
}

TEST(LinuxPowerActions, ALoginManagerRefusalIsTheFailureText) {
    for (const auto& c : logind_cases) {
        SCOPED_TRACE(trace_of(c));
        StoredSettings settings;
        settings.set_hibernation_instead_of_sleep(c.hibernation_instead_of_sleep);
        FakeLogind logind;
        FakeDisplay display;
        FakeThreadStarter threads;
        FakeSleeper sleeper;
        LinuxPowerActions actions(logind, display, settings.store, threads, sleeper);
        // The failure is chosen by the call's name without its arguments, so one name covers both
        // values of the flag.
        logind.fail(c.refusing, "Operation denied due to active block inhibitor");

        Result<std::string> outcome = actions.perform(c.action, c.forced);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Operation denied due to active block inhibitor");
        // The refused call is still recorded, and the list shows that it is neither retried nor
        // replaced by another action.
        EXPECT_EQ(logind.calls(), Strings{c.call});
    }
}

TEST_F(LinuxPowerActionsTest, SleepReadsTheSettingAtEachSleep) {
    m_settings.set_hibernation_instead_of_sleep(true);
    ASSERT_TRUE(m_actions.perform(PowerAction::sleep, false).ok());
    m_settings.set_hibernation_instead_of_sleep(false);
    ASSERT_TRUE(m_actions.perform(PowerAction::sleep, false).ok());
    // The closing brace is left out, so this is not valid JSON. The sleep must still succeed, and
    // it falls back to suspend although the text says true.
    m_settings.write_bytes("{\"hibernation_instead_of_sleep\": true");
    ASSERT_TRUE(m_actions.perform(PowerAction::sleep, false).ok());
    EXPECT_EQ(m_logind.calls(),
              (Strings{"hibernate(forced=false)", "suspend(forced=false)", "suspend(forced=false)"}));
}

TEST_F(LinuxPowerActionsTest, TurnOffDisplayReturnsBeforeTheDisplayGoesOffAfterAWaitOf500Ms) {
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced" : "not forced");
        // The display and sleeper are new in each pass so that their counts start at zero, while
        // the thread starter is shared and must have been emptied by the pass before.
        FakeDisplay display;
        FakeSleeper sleeper;
        LinuxPowerActions actions(m_logind, display, m_settings.store, m_threads, sleeper);
        // Starts at -1 so that a wait that never happened cannot pass for a wait during which the
        // display was still on, which gives 0.
        int turn_offs_at_wait = -1;
        sleeper.on_sleep([&](milliseconds) { turn_offs_at_wait = display.turn_offs_until_input(); });

        Result<std::string> outcome = actions.perform(PowerAction::turn_off_display, forced);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, "Display turn-off command scheduled successfully");
        EXPECT_EQ(m_threads.pending(), 1u);
        // Nothing may have waited or switched off yet: the caller gets its answer before the 500
        // ms begin.
        EXPECT_TRUE(sleeper.sleeps().empty());
        EXPECT_EQ(display.turn_offs_until_input(), 0);

        m_threads.run_pending();
        EXPECT_EQ(sleeper.sleeps(), std::vector<milliseconds>{milliseconds{500}});
        // Zero turn-offs seen from inside the wait proves the order: first the wait, then the
        // turn-off.
        EXPECT_EQ(turn_offs_at_wait, 0);
        // Off until the user's input: where the compositor does not wake the display itself, the adapter does.
        EXPECT_EQ(display.turn_offs_until_input(), 1);
        EXPECT_EQ(display.turn_offs(), 0);
        EXPECT_EQ(display.turn_ons(), 0);
    }
    EXPECT_TRUE(m_logind.calls().empty());
}

// Where the session offers no way to switch the display off, the action is refused with the reason rather
// than reported as scheduled; a failure only at the moment of the turn-off has nowhere to go.
TEST_F(LinuxPowerActionsTest, TurnOffDisplayIsRefusedWhereTheDisplayCannotBeSwitchedOff) {
    m_display.make_unavailable("Cannot open the X display \":0\"");
    Result<std::string> outcome = m_actions.perform(PowerAction::turn_off_display, false);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Cannot open the X display \":0\"");
    EXPECT_EQ(m_threads.pending(), 0u);

    // Clears the reason, so the display counts as available again and only the turn-off itself
    // will fail.
    m_display.make_unavailable(std::nullopt);
    m_display.fail_with("The X server does not support DPMS");
    outcome = m_actions.perform(PowerAction::turn_off_display, false);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    m_threads.run_pending();
    // The failed attempt is counted too, which shows that the queued work did reach the display.
    EXPECT_EQ(m_display.turn_offs_until_input(), 1);

    m_threads.fail_with("Resource temporarily unavailable");
    outcome = m_actions.perform(PowerAction::turn_off_display, false);
    ASSERT_FALSE(outcome.ok());
    // Only part of the text is checked, so the message may put its own words around the system's
    // reason.
    EXPECT_NE(outcome.error().find("Resource temporarily unavailable"), std::string::npos) << outcome.error();
    EXPECT_EQ(m_threads.pending(), 0u);
    // Still the one attempt from the step before: when no thread can be started, the turn-off is
    // not done on the calling thread instead.
    EXPECT_EQ(m_display.turn_offs_until_input(), 1);
}

} // namespace
} // namespace velmora
