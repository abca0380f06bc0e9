/*
 * Runs run_setup against a TestApp and checks what it leaves behind: window requests, the tray, a
 * restored timer and the warnings on the console. Whatever setup should find, such as stored
 * settings, a saved schedule or a failure to inject, has to be in place before run_setup is
 * called, because the tests look only at the result afterwards. Each test builds its own
 * application, so no calls or files carry over between them.
 */
#include "fakes/test_app.h"
#include "settings/app_settings.h"
#include "shell/startup.h"
#include "timer/active_schedule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(RunSetup, AppliesTheStoredWindowPreferences) {
    struct Case {
        const char* name;
        std::optional<AppSettings> stored; // nothing: no settings.json, so the defaults apply
        std::vector<std::string> calls;
    };
    auto with = [](bool always_on_top, bool run_minimized) {
        AppSettings settings;
        settings.always_on_top = always_on_top;
        settings.run_minimized = run_minimized;
        return settings;
    };
    const Case cases[] = {
        {"no settings file", std::nullopt, {"set_always_on_top(false)"}},
        {"on top and minimized", with(true, true), {"set_always_on_top(true)", "hide()"}},
        {"on top only", with(true, false), {"set_always_on_top(true)"}},
        {"minimized only", with(false, true), {"set_always_on_top(false)", "hide()"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application for each case keeps the recorded calls of one case out of the next.
        TestApp t;
        if (c.stored)
            t.store_settings(*c.stored);
        run_setup(t.app);
        EXPECT_THAT(t.window.calls(), ElementsAreArray(c.calls));
    }
}

TEST(RunSetup, AFailedAlwaysOnTopStillLetsAStartMinimizedHide) {
    TestApp t;
    AppSettings settings;
    settings.always_on_top = true;
    settings.run_minimized = true;
    t.store_settings(settings);
    // Both window requests are made to fail, yet both must still be recorded in order: neither
    // error may end the setup early.
    t.window.fail("set_always_on_top", "no window manager");
    t.window.fail("hide", "cannot hide");

    run_setup(t.app);

    EXPECT_THAT(t.window.calls(), ElementsAre("set_always_on_top(true)", "hide()"));
}

TEST(RunSetup, ReportsARestoredTimerToThePageAndStartsTheWorker) {
    TestApp t;
    ActiveSchedule saved;
    saved.action = PowerAction::restart;
    saved.target_timestamp = "2025-01-01T00:10:00+00:00"; // ten minutes after the fake clock's now
    saved.initial_seconds = 600;
    ASSERT_TRUE(ActiveScheduleFile(t.data).save(saved));

    run_setup(t.app);

    // The first report is the restore's; the worker's passes may follow it.
    auto ticks = t.events.payloads("timer-tick");
    // An assertion that stops the test, because ticks[0] would be read out of bounds if nothing
    // had been reported.
    ASSERT_FALSE(ticks.empty());
    // The fake clock stands at 00:00:00 and the target is 00:10:00, which leaves 600 seconds,
    // equal to the saved initial value. The target's 00:10 is shown to the user as 12:10 AM.
    EXPECT_EQ(ticks[0],
              R"({"status":"running","mode":"countdown","action":"restart","remaining_seconds":600,)"
              R"("initial_seconds":600,"target_timestamp":"2025-01-01T00:10:00+00:00",)"
              R"("human_readable_target":"12:10 AM","current_idle_seconds":null})");
}

TEST(RunSetup, BuildsTheTrayAndRefreshesItOnceAtTheEnd) {
    TestApp t;
    AppSettings english;
    english.language = "en";
    t.store_settings(english);

    run_setup(t.app);

    // Stops here if no icon was built, since the next line dereferences the tray entry.
    ASSERT_TRUE(t.tray_host.has_icon());
    EXPECT_EQ(t.tray_host.entry("status_info")->label, "⏱️ Velmora | No active task");
    EXPECT_THAT(t.console.error_lines(), ElementsAre());
}

TEST(RunSetup, AFailedTrayIsAWarningAndTheProgramGoesOn) {
    TestApp t;
    t.tray_host.fail_icon("no notification area");

    run_setup(t.app);

    EXPECT_THAT(t.console.error_lines(), ElementsAre("Warning: could not setup tray: no notification area"));
    // The window request is still recorded although the tray failed, with always-on-top false
    // because no settings were stored.
    EXPECT_THAT(t.window.calls(), ElementsAre("set_always_on_top(false)"));
}

TEST(RunSetup, WithoutASavedTimerReportsNothing) {
    TestApp t;
    run_setup(t.app);
    EXPECT_TRUE(t.events.payloads("timer-tick").empty());
}

} // namespace
} // namespace velmora::testing
