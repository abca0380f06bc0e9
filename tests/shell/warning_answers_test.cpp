#include "fakes/test_app.h"
#include "timer/active_schedule.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

// A program whose 65-second countdown has just put up its last warning; what it did until then is cleared.
struct WarnedApp : TestApp {
    WarnedApp() {
        AppSettings settings;
        settings.language = "en";
        settings.dry_run = true;
        settings.prevent_sleep = false;
        store_settings(settings);
        // The tray alone, without the setup routine: its worker would make passes of its own.
        EXPECT_TRUE(app.tray().build(tray_host));
        EXPECT_TRUE(app.timer_commands().start_countdown(65, PowerAction::shutdown));
        for (int i = 0; i < 5; ++i) {
            clock.advance(std::chrono::seconds{1});
            app.worker().pass();
        }
        EXPECT_TRUE(notifications.showing());
        events.clear();
        notifications.clear();
    }

    std::string saved_timer() const {
        return ActiveScheduleFile(data).read().value_or(ActiveSchedule{}).target_timestamp.value_or("none");
    }
};

// The warning's buttons do exactly what the tray's entries do: the same operation, notification, events,
// tray line and saved file; and the warning goes with the change.
TEST(WarningAnswers, ButtonsRunTheTraysEntries) {
    struct Case {
        const char* name;
        WarningAnswer answer;
        const char* entry;
        TimerStatus status;
    };
    for (const Case& c : {Case{"postpone", WarningAnswer::postpone, "snooze_10", TimerStatus::running},
                          Case{"cancel", WarningAnswer::cancel, "cancel", TimerStatus::idle}}) {
        SCOPED_TRACE(c.name);
        WarnedApp pressed;
        pressed.notifications.press(c.answer);
        WarnedApp clicked;
        clicked.app.tray().handle_menu(c.entry);

        const TimerState state = pressed.app.timer().snapshot();
        EXPECT_EQ(state.status, c.status);
        EXPECT_EQ(state, clicked.app.timer().snapshot());
        if (c.answer == WarningAnswer::postpone) {
            EXPECT_EQ(state.remaining_seconds, 660u);
        }
        EXPECT_EQ(pressed.notifications.requests(), clicked.notifications.requests());
        EXPECT_FALSE(pressed.notifications.requests().empty());
        EXPECT_EQ(pressed.events.emitted(), clicked.events.emitted());
        EXPECT_EQ(pressed.events.payloads("timer-warning"), std::vector<std::string>{"null"});
        EXPECT_EQ(pressed.tray_host.entry("status_info")->label,
                  clicked.tray_host.entry("status_info")->label);
        EXPECT_EQ(pressed.saved_timer(), clicked.saved_timer());
        EXPECT_FALSE(pressed.notifications.showing());
    }
}

} // namespace
} // namespace velmora::testing
