#pragma once

// The timer engine over fakes: operations, commands and the worker wired as the program wires them, with a
// clock that moves only when the test moves it, a fresh data folder and recorders for every side effect.
// `TimerRig rig;` starts at 21:59:30 local time on 1 March 2025 in a zone three hours east of UTC, with the
// default settings. tick() advances the clock one second and runs one worker pass, as the running program
// does once a second.

#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_idle_source.h"
#include "fakes/fake_keep_awake.h"
#include "fakes/fake_notification_service.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_process_watch.h"
#include "fakes/fake_scheduler.h"
#include "fakes/fake_system_volume.h"
#include "fakes/fake_tray_refresher.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"
#include "system/notification_fallbacks.h"
#include "system/notifier.h"
#include "system/volume.h"
#include "timer/active_schedule.h"
#include "timer/timer_commands.h"
#include "timer/timer_operations.h"
#include "timer/timer_warning.h"
#include "timer/worker.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace velmora::testing {

// 21:59:30 on 1 March 2025 at +03:00.
inline Instant timer_rig_start() {
    return utc_instant(2025, 3, 1, 18, 59, 30);
}

struct TimerRig {
    // `data_dir` shares an existing folder (a restart of the program over the same files); `zone` defaults
    // to a fixed +03:00.
    explicit TimerRig(std::optional<std::filesystem::path> data_dir = std::nullopt,
                      TransitionZone time_zone = TransitionZone(std::chrono::hours{3}, {}),
                      Instant start = timer_rig_start())
        : clock(start), zone(std::move(time_zone)),
          data(data_dir ? FakeDataLocation(*data_dir) : FakeDataLocation()) {}

    FakeClock clock;
    TransitionZone zone;
    FakeDataLocation data;
    FakeAutostart autostart;
    SettingsStore settings{data, autostart};
    SharedTimer timer;
    FakeKeepAwake keep_awake;
    FakeScheduler scheduler;
    FakeIdleSource idle;
    FakeProcessWatch process_watch;
    ActiveScheduleFile schedule_file{data};
    // The warning is built further down, with the notifier and the event recorder it reports to.
    TimerContext context{timer,     settings, clock,         zone,          keep_awake,
                         scheduler, idle,     process_watch, schedule_file, &warning};
    TimerOperations operations{context};

    FakeSystemVolume system_volume;
    FakeEventSink events;
    FakeNotificationService notifications;
    FakeProcessRunner processes;
    NotifySendFallback fallback{processes};
    FakeConsole console;
    Volume volume{system_volume, nullptr, console};
    Notifier notifier{settings, notifications, fallback, console};
    TimerWarning warning{settings, notifier, events};
    FakePowerActions power;
    FakeTrayRefresher tray;
    int due_task_checks = 0;
    TimerWorker worker{context, TimerWorkerServices{volume, events, notifier, power, console}, &tray,
                       [this] { ++due_task_checks; }};
    TimerCommands commands{operations, settings, notifier, events, &tray};

    // Writes settings.json as the program would.
    void store_settings(const AppSettings& stored) const {
        std::ofstream file(data.app_data_dir() / "settings.json", std::ios::binary | std::ios::trunc);
        file << settings_file_text(stored);
        if (!file.flush())
            throw std::runtime_error("cannot write settings.json");
    }

    // The defaults with the switches the timer tests care about.
    static AppSettings settings_with(bool prevent_sleep, bool sync_with_task_scheduler,
                                     std::string language = "en") {
        AppSettings chosen;
        chosen.prevent_sleep = prevent_sleep;
        chosen.sync_with_task_scheduler = sync_with_task_scheduler;
        chosen.language = std::move(language);
        return chosen;
    }

    LocalDateTime now() const { return local_now(clock, zone); }

    // A copy of the timer record, read under the timer lock.
    TimerEngine engine() {
        std::lock_guard guard(timer.lock());
        return timer.engine();
    }

    // One second passes and the worker makes its pass, `count` times.
    void tick(std::uint64_t count = 1) {
        for (std::uint64_t i = 0; i < count; ++i) {
            clock.advance(std::chrono::seconds{1});
            worker.pass();
        }
    }

    std::filesystem::path schedule_path() const { return data.dir() / "active_schedule.json"; }
};

// Whether another thread holds the timer lock at this moment; asked from a second thread, because the
// calling thread may hold it itself.
inline bool timer_lock_is_held(SharedTimer& timer) {
    bool held = false;
    std::thread probe([&] {
        std::unique_lock attempt(timer.lock(), std::try_to_lock);
        held = !attempt.owns_lock();
    });
    probe.join();
    return held;
}

} // namespace velmora::testing
