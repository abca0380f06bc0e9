/*
 * Sends window commands through a CommandTable and compares the requests recorded by the fake
 * window, in order, with what each command should ask for. Failures are injected into the window
 * by operation name, which shows which commands swallow an error and which hand it back. For
 * close_window the stored settings decide between hiding and closing, and the screen-off lock is
 * switched off on the way. Recorded requests build up until cleared, so tests either clear them or
 * start with a new application.
 */
#include "fakes/test_app.h"
#include "settings/app_settings.h"
#include "shell/command_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class WindowCommandsTest : public ::testing::Test {
protected:
    TestApp t;
    CommandTable table{t.app};
};

TEST_F(WindowCommandsTest, ShowWindowAlwaysAsksForFocusAndNeverFails) {
    struct Case {
        const char* name;
        std::vector<const char*> failing;
    };
    // The four cases cover each combination of the two requests succeeding and failing.
    for (const Case& c : {Case{"both succeed", {}}, Case{"show fails", {"show"}},
                          Case{"focus fails", {"focus"}}, Case{"both fail", {"show", "focus"}}}) {
        SCOPED_TRACE(c.name);
        TestApp fresh;
        CommandTable commands(fresh.app);
        for (const char* operation : c.failing)
            fresh.window.fail(operation, std::string(operation) + " refused");
        auto result = commands.dispatch("show_window", Json());
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(result->is_null());
        // Focus is still asked for after a failed show, and a failed request is recorded like a
        // successful one. The order matters: show comes before focus.
        EXPECT_THAT(fresh.window.calls(), ElementsAre("show()", "focus()"));
    }
}

struct PassedOnCase {
    const char* command;
    // JSON text, parsed just before the dispatch. "null" stands for a command sent with no
    // arguments object.
    const char* args;
    // The bare name under which the failure is injected, whereas the calls below are recorded with
    // their arguments.
    const char* operation;
    std::vector<std::string> calls;
};

// Commands that hand their one window request's error to the page unchanged. close_window reads the
// default settings here (no file), so it hides.
const PassedOnCase passed_on_cases[] = {
    {"minimize_window", "{}", "minimize", {"minimize()"}},
    {"drag_window", "null", "start_drag", {"start_drag()"}},
    {"set_always_on_top", R"({"alwaysOnTop":true})", "set_always_on_top", {"set_always_on_top(true)"}},
    {"set_always_on_top", R"({"alwaysOnTop":false})", "set_always_on_top", {"set_always_on_top(false)"}},
    {"close_window", "{}", "hide", {"hide()"}},
};

TEST_F(WindowCommandsTest, OtherWindowCommandsMakeOneRequestAndPassOnItsError) {
    for (const PassedOnCase& c : passed_on_cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        for (bool fails : {false, true}) {
            SCOPED_TRACE(fails ? "request fails" : "request succeeds");
            // Each pass needs its own window, or an injected failure and its recorded calls would
            // carry over into the next pass.
            TestApp fresh;
            CommandTable commands(fresh.app);
            if (fails)
                fresh.window.fail(c.operation, "the window is gone");
            auto result = commands.dispatch(c.command, parse_json_strict(c.args).value());
            if (fails) {
                EXPECT_FALSE(result);
                // The expectation above does not stop the test, so this reads the error only if
                // there is one.
                EXPECT_EQ(result ? "" : result.error(), "the window is gone");
            } else {
                ASSERT_TRUE(result) << result.error();
                EXPECT_TRUE(result->is_null());
            }
            // Checked for both outcomes: a refused request is made once and is not retried.
            EXPECT_THAT(fresh.window.calls(), ElementsAreArray(c.calls));
        }
    }
}

TEST_F(WindowCommandsTest, CloseWindowFollowsTheStoredHideOnClose) {
    AppSettings settings;
    // Stored explicitly, so that this part does not depend on the default.
    settings.hide_on_close = true;
    t.store_settings(settings);
    ASSERT_TRUE(table.dispatch("close_window", Json()));
    EXPECT_THAT(t.window.calls(), ElementsAre("hide()"));

    // The preference is read at the moment of the call, not remembered from an earlier one.
    t.window.clear_calls();
    settings.hide_on_close = false;
    t.store_settings(settings);
    ASSERT_TRUE(table.dispatch("close_window", Json()));
    EXPECT_THAT(t.window.calls(), ElementsAre("close()"));

    t.window.clear_calls();
    // The setting is still to close, so the refused close must be answered as an error and must
    // not fall back to hiding.
    t.window.fail("close", "close refused");
    auto refused = table.dispatch("close_window", Json());
    EXPECT_EQ(refused ? "" : refused.error(), "close refused");
    EXPECT_THAT(t.window.calls(), ElementsAre("close()"));
}

// Whether the window is then hidden or closed, and even when that request fails, the lock is off.
TEST(CloseWindowCommand, SwitchesTheScreenOffLockOffFirst) {
    for (bool hide_on_close : {true, false}) {
        for (bool request_fails : {false, true}) {
            SCOPED_TRACE(std::string(hide_on_close ? "hide" : "close") + (request_fails ? ", refused" : ""));
            TestApp t;
            CommandTable table(t.app);
            AppSettings settings;
            settings.hide_on_close = hide_on_close;
            t.store_settings(settings);
            // Switching the lock on first gives close_window something to undo, and is the source
            // of the "true" announced below.
            ASSERT_TRUE(t.app.screen_off_lock().screen_off_lock_on());
            if (request_fails)
                t.window.fail(hide_on_close ? "hide" : "close", "the window is gone");

            auto result = table.dispatch("close_window", Json());
            // The error of the window request still reaches the caller although the lock was
            // released successfully.
            EXPECT_EQ(result.ok(), !request_fails);
            EXPECT_FALSE(t.app.screen_off_lock().screen_off_lock_active());
            // One switch-on and one switch-off are announced, whichever request follows and
            // whether or not it succeeds.
            EXPECT_THAT(t.events.payloads("screen-off-lock-changed"), ElementsAre("true", "false"));
            EXPECT_EQ(t.display.turn_ons(), 1);
            // The input watch started with the lock must have ended too; left running, it would
            // outlast the lock it serves.
            EXPECT_TRUE(t.input_hooks.watches()[0].ended);
            EXPECT_THAT(t.window.calls(), ElementsAre(hide_on_close ? "hide()" : "close()"));
        }
    }
}

} // namespace
} // namespace velmora::testing
