#include "fakes/test_app.h"
#include "settings/app_settings.h"
#include "shell/startup.h"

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
    t.window.fail("set_always_on_top", "no window manager");
    t.window.fail("hide", "cannot hide");

    run_setup(t.app);

    EXPECT_THAT(t.window.calls(), ElementsAre("set_always_on_top(true)", "hide()"));
}

} // namespace
} // namespace velmora::testing
