/*
 * Sends system commands by name through a CommandTable, as JSON arguments in and a JSON value or
 * an error out, and checks the effect on the fakes for volume, power, notifications, display,
 * input and idle time. Settings are stored through the application before a call, and a later call
 * in the same test must follow the newly stored ones. The fakes' records build up over a test, so
 * the later expectations count the earlier calls too.
 */
#include "fakes/test_app.h"
#include "shell/command_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SystemCommandsTest : public ::testing::Test {
protected:
    Result<Json> call(std::string_view name, Json args = Json::object()) {
        return table.dispatch(name, args);
    }

    TestApp t;
    // Built from the application declared above it. Members are constructed in declaration order,
    // so the two must not be swapped.
    CommandTable table{t.app};
};

TEST_F(SystemCommandsTest, VolumeCommandsReadAndLowerTheRealLevel) {
    t.system_volume.set(70);
    EXPECT_EQ(call("get_volume").value(), Json(70));
    // Each step lowers the level but not below minVol: 70 - 10 gives 60, then 60 - 25 would give
    // 35 and is held at 50. With minVol 80 already above the level, the step leaves 50 alone and
    // does not raise it.
    EXPECT_EQ(call("step_volume_down", {{"step", 10}, {"minVol", 0}}).value(), Json(60));
    EXPECT_EQ(call("step_volume_down", {{"step", 25}, {"minVol", 50}}).value(), Json(50));
    EXPECT_EQ(call("step_volume_down", {{"step", 10}, {"minVol", 80}}).value(), Json(50));
    // The third step changed nothing, so it must not show up as a write to the sound system.
    EXPECT_THAT(t.system_volume.changes(), ElementsAre(60u, 50u));
    EXPECT_TRUE(call("set_volume", {{"vol", 150}}).value().is_null());
    EXPECT_EQ(call("get_volume").value(), Json(50));
    // While the real level can be read and written, no volume key requests are made.
    EXPECT_THAT(t.volume_keys.requests(), IsEmpty());

    // Without the sound system the estimate answers, and set_volume tells it.
    t.system_volume.make_unreachable("Connection refused");
    // The answer is now 100 and no longer the real 50; the 150 given to set_volume does not come
    // back as it was.
    EXPECT_EQ(call("get_volume").value(), Json(100));
    EXPECT_EQ(call("step_volume_down", {{"step", 10}, {"minVol", 0}}).value(), Json(100));
}

TEST_F(SystemCommandsTest, ImmediateActionFollowsTheStoredDryRunAndTheForceArgument) {
    AppSettings settings;
    settings.dry_run = true;
    t.store_settings(settings);
    EXPECT_EQ(call("trigger_immediate_action", {{"action", "sign_out"}, {"force", true}}).value(),
              Json("[Dry Run] Successfully simulated action: SignOut"));
    EXPECT_THAT(t.console.out_lines(), ElementsAre("[Dry Run] Successfully simulated action: SignOut"));
    // The simulation is both answered and printed, but must never reach the power actions, even
    // with force set.
    EXPECT_THAT(t.power->calls(), IsEmpty());

    // The same application and table are used again, so this also shows that the dry-run setting
    // is read for each call.
    settings.dry_run = false;
    t.store_settings(settings);
    EXPECT_EQ(call("trigger_immediate_action", {{"action", "restart"}, {"force", true}}).value(),
              Json("Action performed"));
    // One call in total: the simulated sign-out left no trace, and the force argument arrived as
    // true.
    EXPECT_THAT(t.power->calls(), ElementsAre(FakePowerActions::Call{PowerAction::restart, true}));
}

TEST_F(SystemCommandsTest, ImmediateActionFailureIsTheCommandsError) {
    t.power->fail_with("Operation denied due to active block inhibitor");
    auto result = call("trigger_immediate_action", {{"action", "shutdown"}, {"force", false}});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Operation denied due to active block inhibitor");
}

TEST_F(SystemCommandsTest, SendNotificationFollowsTheNotificationsSetting) {
    // No settings file exists yet, so this request goes out under the default settings.
    EXPECT_TRUE(call("send_notification", {{"title", "T"}, {"body", "B"}}).value().is_null());
    ASSERT_EQ(t.notifications.requests().size(), 1u);

    AppSettings settings;
    settings.notifications = false;
    t.store_settings(settings);
    // A suppressed notification still answers null, not an error; the unchanged count of one shows
    // that nothing was sent.
    EXPECT_TRUE(call("send_notification", {{"title", "T"}, {"body", "B"}}).value().is_null());
    EXPECT_EQ(t.notifications.requests().size(), 1u);
    EXPECT_THAT(t.processes.detached_starts(), IsEmpty());
}

TEST_F(SystemCommandsTest, ScreenOffLockCommandsSwitchReportAndAnnounceOnlyRealChanges) {
    // Reads the announcements afresh at each use. The list is cumulative, so each later
    // expectation repeats the earlier entries.
    auto changes = [this] { return t.events.payloads("screen-off-lock-changed"); };
    EXPECT_EQ(call("get_screen_off_lock_state").value(), Json(false));
    // Switching off while off answers the request and announces nothing.
    EXPECT_EQ(call("set_screen_off_lock", {{"enable", false}}).value(), Json(false));
    EXPECT_THAT(changes(), IsEmpty());
    EXPECT_EQ(t.display.turn_ons(), 0);

    EXPECT_EQ(call("toggle_screen_off_lock").value(), Json(true));
    EXPECT_EQ(call("get_screen_off_lock_state").value(), Json(true));
    EXPECT_EQ(call("toggle_screen_off_lock").value(), Json(false));
    EXPECT_EQ(call("get_screen_off_lock_state").value(), Json(false));
    EXPECT_THAT(changes(), ElementsAre("true", "false"));

    // set_screen_off_lock answers its argument whatever the state was before.
    EXPECT_EQ(call("set_screen_off_lock", {{"enable", true}}).value(), Json(true));
    EXPECT_EQ(call("set_screen_off_lock", {{"enable", true}}).value(), Json(true));
    EXPECT_EQ(call("get_screen_off_lock_state").value(), Json(true));
    EXPECT_EQ(call("set_screen_off_lock", {{"enable", false}}).value(), Json(false));
    EXPECT_THAT(changes(), ElementsAre("true", "false", "true", "false"));
    // Three requests asked for on, but the second set_screen_off_lock found the lock on already.
    // Hooks were therefore started twice, and the display turned back on once for each of the two
    // real switch-offs.
    EXPECT_EQ(t.input_hooks.starts(), 2u);
    EXPECT_EQ(t.display.turn_ons(), 2);

    // The display goes dark from the lock's own thread, once per switch-on.
    t.threads.run_pending();
    EXPECT_EQ(t.display.turn_offs(), 0) << "both switch-ons were over before their threads woke";

    // Where the display cannot be switched off, switching on is refused with the reason.
    t.display.make_unavailable("Cannot open the X display \":0\"");
    // Both calls are made while the list is built, before the loop body runs, and each must be
    // refused by itself.
    for (Result<Json> refused :
         {call("set_screen_off_lock", {{"enable", true}}), call("toggle_screen_off_lock")}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Cannot open the X display \":0\"");
    }
    EXPECT_EQ(call("get_screen_off_lock_state").value(), Json(false));
    // Still the four announcements from before: a refused switch-on is not announced.
    EXPECT_EQ(changes().size(), 4u);
}

// A session without a trustworthy idle source answers an error (in the stored language), never a 0 that
// would look like someone working; an idle timer is refused there too, and nothing starts.
TEST_F(SystemCommandsTest, IdleTimeAndIdleTimersAreRefusedWhereTheSessionCannotTell) {
    t.idle.set(std::nullopt);
    // The settings are stored again for each language, so the error text must follow the language
    // at the time of the call.
    for (const char* language : {"en", "ar"}) {
        AppSettings settings;
        settings.language = language;
        t.store_settings(settings);
        const std::string expected = std::string(language) == "en"
                                         ? "Idle detection is not available on this desktop"
                                         : "اكتشاف الخمول غير متاح على سطح المكتب هذا";
        for (Result<Json> refused :
             {call("get_idle_time"), call("start_idle_timer", {{"seconds", 600}, {"action", "shutdown"}})}) {
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), expected);
        }
    }
    // A refused start leaves no half-started timer: the state is idle, no notification was sent
    // and keep-awake was not touched.
    EXPECT_EQ(call("get_timer_state").value()["status"], Json("idle"));
    EXPECT_THAT(t.notifications.requests(), IsEmpty());
    EXPECT_THAT(t.keep_awake.calls(), IsEmpty());
}

TEST_F(SystemCommandsTest, IdleTimeIsHeldAtThe32BitLimit) {
    t.idle.set(42);
    EXPECT_EQ(call("get_idle_time").value(), Json(42));
    // A value beyond 32 bits answers the largest 32-bit number, 4294967295, while 42 above passes
    // unchanged.
    t.idle.set(UINT64_MAX);
    EXPECT_EQ(call("get_idle_time").value(), Json(UINT32_MAX));
}

} // namespace
} // namespace velmora::testing
