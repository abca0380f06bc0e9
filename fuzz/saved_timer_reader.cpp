// active_schedule.json, the saved timer: its strict reader, and the restore at start-up that takes the saved
// timer up again, against a fixed zone and across both daylight-saving changes of a real one. A record that
// reads must read back the same from the text the program writes for it, a restored timer must run towards
// a moment still to come, carry out its action (recorded only) once that moment comes, and a daily one must
// be saved again for a later end.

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
#include "fuzz_support.h"
#include "settings/settings_store.h"
#include "system/notification_fallbacks.h"
#include "system/notifier.h"
#include "system/volume.h"
#include "timer/active_schedule.h"
#include "timer/timer_engine.h"
#include "timer/timer_operations.h"
#include "timer/worker.h"

#include <cstddef>
#include <cstdint>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::FakeDataLocation folder;
    const std::string_view text = fuzzing::input_text(data, size);

    Result<ActiveSchedule> parsed = parse_active_schedule(text);
    if (parsed) {
        Result<ActiveSchedule> again = parse_active_schedule(active_schedule_file_text(*parsed));
        fuzzing::require(again && *again == *parsed, "a written saved timer reads back as the same record");
    }

    for (const auto& setting : fuzzing::clock_settings()) {
        fuzzing::write_file(folder.dir() / "active_schedule.json", text);
        testing::FakeClock clock(setting.now);
        testing::FakeAutostart autostart;
        SettingsStore settings(folder, autostart);
        SharedTimer timer;
        testing::FakeKeepAwake keep_awake;
        testing::FakeScheduler scheduler;
        testing::FakeIdleSource idle;
        testing::FakeProcessWatch process_watch;
        ActiveScheduleFile schedule_file(folder);
        fuzzing::require(schedule_file.read() == (parsed ? std::optional(*parsed) : std::nullopt),
                         "the saved-timer file reads as its text does");

        TimerOperations operations(TimerContext{timer, settings, clock, setting.zone, keep_awake, scheduler,
                                                idle, process_watch, schedule_file, nullptr});
        std::optional<TimerState> restored = operations.restore_timer();
        if (!restored)
            continue;
        fuzzing::require(parsed.ok(), "only a readable saved timer is restored");
        fuzzing::require(restored->status == TimerStatus::running && restored->target.has_value(),
                         "a restored timer runs towards its end");
        fuzzing::require(restored->target->instant > setting.now, "a restored timer ends later than now");
        static_cast<void>(to_compact_json(to_json(*restored)));

        // The worker's pass at the restored end completes the timer.
        testing::FakeSystemVolume system_volume;
        testing::FakeConsole console;
        Volume volume(system_volume, nullptr, console);
        testing::FakeNotificationService notifications;
        testing::FakeProcessRunner processes;
        NotifySendFallback fallback(processes);
        Notifier notifier(settings, notifications, fallback, console);
        testing::FakeEventSink events;
        testing::FakePowerActions power;
        TimerWorker worker(TimerContext{timer, settings, clock, setting.zone, keep_awake, scheduler, idle,
                                        process_watch, schedule_file, nullptr},
                           TimerWorkerServices{volume, events, notifier, power, console});
        const std::optional<ActiveSchedule> saved_before = schedule_file.read();
        clock.set(restored->target->instant);
        worker.pass();
        worker.pass();
        fuzzing::require(power.calls().size() == 1,
                         "a restored timer carries out its action once at its end");
        // A clock time that the next day does not have leaves the file as it was.
        if (std::optional<ActiveSchedule> next = schedule_file.read(); next && next != saved_before) {
            fuzzing::require(next->mode == TimerMode::specific_time && next->is_daily,
                             "only a daily timer is saved again once it completed");
            std::optional<LocalDateTime> next_end =
                next->target_timestamp ? parse_rfc3339(*next->target_timestamp) : std::nullopt;
            fuzzing::require(next_end && next_end->instant > restored->target->instant,
                             "a daily timer is saved again for a later end");
        }
    }
    return 0;
}
