#pragma once

// A complete App over fakes: a fixed clock and zone, a fresh data folder, an unregistered autostart, and
// recorders for events, the window, the console, keep-awake, idle time, volume keys, the display, input
// watchers, notifications, child processes, the scheduler and power actions. `TestApp t;` gives a program
// in its start-up state.

#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_display.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_idle_source.h"
#include "fakes/fake_input_hooks.h"
#include "fakes/fake_keep_awake.h"
#include "fakes/fake_notification_service.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_process_watch.h"
#include "fakes/fake_scheduler.h"
#include "fakes/fake_system_volume.h"
#include "fakes/fake_tray_host.h"
#include "fakes/fake_volume_keys.h"
#include "fakes/fake_window.h"
#include "settings/app_settings.h"
#include "shell/app.h"
#include "system/notification_fallbacks.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace velmora::testing {

// Every port of the program as a fake; platform() hands them to an App (optionally with another autostart
// store, for tests that watch the order of calls).
struct TestPorts {
    FakeClock clock;
    FixedOffsetZone zone;
    FakeDataLocation data;
    FakeAutostart autostart;
    FakeEventSink events;
    FakeWindow window;
    FakeConsole console;
    FakeKeepAwake keep_awake;
    FakeIdleSource idle;
    FakeProcessWatch process_watch;
    FakeSystemVolume system_volume;
    // The Windows form's fallback where no endpoint answers; the App has it only when a test says so.
    FakeVolumeKeys volume_keys;
    bool with_fallback_keys = false;
    FakeDisplay display;
    FakeInputHooks input_hooks;
    FakeUserPresence user_presence;
    // The screen-off lock's display-off thread waits here until a test runs it.
    FakeThreadStarter threads;
    FakeSleeper sleeper;
    FakeNotificationService notifications;
    FakeProcessRunner processes;
    NotifySendFallback notification_fallback{processes};
    FakeScheduler scheduler;
    FakeTrayHost tray_host;
    // How often the tray asked the shell to end the program.
    std::atomic<int> quit_requests = 0;
    // The power actions live in the App; this points at them once it is built.
    FakePowerActions* power = nullptr;

    Platform platform() { return platform(autostart); }
    Platform platform(AutostartStore& autostart_store) {
        return Platform{clock,
                        zone,
                        data,
                        autostart_store,
                        events,
                        window,
                        console,
                        keep_awake,
                        idle,
                        process_watch,
                        system_volume,
                        with_fallback_keys ? &volume_keys : nullptr,
                        display,
                        input_hooks,
                        user_presence,
                        threads,
                        sleeper,
                        notifications,
                        notification_fallback,
                        scheduler,
                        tray_host,
                        [this] { ++quit_requests; },
                        [this](const SettingsStore&) {
                            auto actions = std::make_unique<FakePowerActions>();
                            power = actions.get();
                            return std::unique_ptr<PowerActions>(std::move(actions));
                        }};
    }
};

struct TestApp : TestPorts {
    App app{platform()};

    std::filesystem::path settings_path() const { return data.dir() / "settings.json"; }

    // Writes settings.json as the program itself would, without going through the store.
    void store_settings(const AppSettings& settings) const {
        std::ofstream file(data.app_data_dir() / "settings.json", std::ios::binary | std::ios::trunc);
        file << settings_file_text(settings);
        if (!file.flush())
            throw std::runtime_error("cannot write settings.json");
    }
};

} // namespace velmora::testing
