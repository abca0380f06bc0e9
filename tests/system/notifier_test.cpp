/*
 * Checks how Notifier decides what to do with a notification: nothing when the setting is off, the
 * notification service when it is on, and an error line followed by a fallback when the service
 * fails. The settings store is real and reads a file the tests write, while the service, console
 * and process runner are fakes that record what reaches them. The fallbacks are real too, so what
 * they do shows up as process starts in the runner.
 */
#include "fakes/fake_autostart.h"
#include "fakes/fake_console.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_notification_service.h"
#include "fakes/fake_process_runner.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "system/notification_fallbacks.h"
#include "system/notifier.h"

#include <cstddef>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class NotifierTest : public ::testing::Test {
protected:
    // Replaces the whole settings file with default values apart from this one. The notifier is
    // not told; it can learn of the change only by reading the settings again.
    void store_notifications(bool on) {
        AppSettings record;
        record.notifications = on;
        std::ofstream file(data.app_data_dir() / "settings.json", std::ios::binary | std::ios::trunc);
        file << settings_file_text(record);
        // The flush makes a failed write show up here, before a test draws conclusions from old
        // settings.
        ASSERT_TRUE(file.flush());
    }

    // Declared in the order they are needed: the store takes the data location and autostart, the
    // toast takes the runner, and the notifier takes the store, service, toast and console.
    FakeDataLocation data;
    FakeAutostart autostart;
    SettingsStore settings{data, autostart};
    FakeNotificationService service;
    FakeProcessRunner runner;
    WindowsToastFallback toast{runner};
    FakeConsole console;
    Notifier notifier{settings, service, toast, console};
};

TEST_F(NotifierTest, SwitchedOffShowsLogsAndStartsNothing) {
    store_notifications(false);
    for (bool service_fails : {false, true}) {
        SCOPED_TRACE(service_fails ? "service would fail" : "service would succeed");
        // In the second pass the service is set to fail, which must make no difference: with the
        // setting off it is not even asked, so there is no error to log or fall back from.
        if (service_fails)
            service.fail_with("no daemon");
        notifier.notify("Velmora", "Timer started");
        EXPECT_THAT(service.requests(), IsEmpty());
        EXPECT_THAT(console.lines(), IsEmpty());
        EXPECT_THAT(runner.calls(), IsEmpty());
    }
}

TEST_F(NotifierTest, ServiceSuccessStartsNoFallbackAndWritesNothing) {
    // No settings file: the defaults have notifications on.
    notifier.notify("فيلمورا", "بدأ المؤقت");
    EXPECT_THAT(service.requests(), ElementsAre(ShownNotification{"فيلمورا", "بدأ المؤقت"}));
    EXPECT_THAT(console.lines(), IsEmpty());
    EXPECT_THAT(runner.calls(), IsEmpty());
}

TEST_F(NotifierTest, ServiceErrorWritesTheLineThenStartsTheToastFallback) {
    service.fail_with("The name is not activatable");
    std::size_t error_lines_at_start = 0;
    // Runs at the moment the fallback's process is started and notes how many error lines exist by
    // then. If the line were written afterwards, the count would stay 0 and the last check would
    // fail.
    runner.on_start_detached([&](const std::string&, const std::vector<std::string>&) {
        error_lines_at_start = console.error_lines().size();
        return Status::success();
    });

    notifier.notify("Velmora", "Timer finished");

    EXPECT_THAT(service.requests(), ElementsAre(ShownNotification{"Velmora", "Timer finished"}));
    // The service's own error stands in the middle of the line, and the closing sentence names the
    // fallback in use; the Linux test below expects a different one.
    EXPECT_THAT(console.error_lines(), ElementsAre("Failed to show toast notification: The name is not "
                                                   "activatable. Using native Windows fallback."));
    EXPECT_THAT(console.out_lines(), IsEmpty());
    EXPECT_THAT(runner.calls(),
                ElementsAre(ProcessCall{ProcessCall::Kind::detached,
                                        "powershell.exe",
                                        {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                         toast_fallback_script("Velmora", "Timer finished")}}));
    EXPECT_EQ(error_lines_at_start, 1u) << "the line comes before the fallback starts";
}

TEST_F(NotifierTest, LinuxFallbackGetsTheSameTextsAfterTheSameLine) {
    // Only the fallback differs from the fixture's notifier, so the new closing sentence must come
    // from it.
    NotifySendFallback notify_send{runner};
    Notifier linux_notifier{settings, service, notify_send, console};
    service.fail_with("Cannot autolaunch D-Bus");
    linux_notifier.notify("-Velmora", "Timer \"paused\" $HOME");
    EXPECT_THAT(console.error_lines(),
                ElementsAre("Failed to show toast notification: Cannot autolaunch D-Bus. "
                            "Using the notify-send fallback."));
    EXPECT_THAT(runner.calls(), ElementsAre(ProcessCall{ProcessCall::Kind::detached,
                                                        "notify-send",
                                                        {"--", "-Velmora", "Timer \"paused\" $HOME"}}));
}

TEST_F(NotifierTest, FailedFallbackStartIsDroppedSilently) {
    service.fail_with("refused");
    runner.fail_detached_starts_with("The system cannot find the file specified.");
    notifier.notify("Velmora", "Timer cancelled");
    // The one line is about the service. The failed start adds no second line, and the single
    // recorded start shows there is no retry.
    EXPECT_EQ(console.error_lines().size(), 1u);
    EXPECT_EQ(runner.detached_starts().size(), 1u);
}

// The setting is read at each call: a change saved between two notifications counts for the second.
TEST_F(NotifierTest, ReadsTheSettingAtEveryCall) {
    // The expected totals after each step are 1, 1, 2, 2, 2, 3. The sequence covers switching both
    // ways and staying off, all with the same notifier, so a value remembered from an earlier call
    // would give a wrong total.
    const bool sequence[] = {true, false, true, false, false, true};
    std::size_t expected_shown = 0;
    for (bool on : sequence) {
        store_notifications(on);
        notifier.notify("Velmora", "tick");
        expected_shown += on ? 1 : 0;
        EXPECT_EQ(service.requests().size(), expected_shown);
    }
}

} // namespace
} // namespace velmora::testing
