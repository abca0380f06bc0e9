// tasks.json through the task store: the strict reader, the refresh from the scheduler, what the program
// derives from a task's texts (the first day of a one-off task) and the running program's check for due
// tasks, at a fixed zone's moment and around both daylight-saving changes of a real one, with power actions
// that are only recorded. A list that reads must read back the same from the text the program writes for it.

#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_notification_service.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_scheduler.h"
#include "fuzz_support.h"
#include "settings/settings_store.h"
#include "system/notification_fallbacks.h"
#include "system/notifier.h"
#include "tasks/due_task_check.h"
#include "tasks/scheduled_task.h"
#include "tasks/scheduler/schedule_rules.h"
#include "tasks/task_store.h"

#include <cstddef>
#include <cstdint>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::FakeDataLocation folder;
    const std::string_view text = fuzzing::input_text(data, size);
    fuzzing::write_file(folder.dir() / "tasks.json", text);

    testing::FakeScheduler scheduler;
    // One query after another on this thread: the fuzzer's input stays the only thing that varies.
    TaskStore store(folder, scheduler, 1);
    Result<std::vector<ScheduledTaskItem>> stored = store.read_tasks_file();
    if (!stored) {
        fuzzing::require(!stored.error().empty(), "a refused task list says why");
        fuzzing::require(store.load_tasks().empty(), "an unusable task list loads as an empty list");
        return 0;
    }

    Result<Json> written = parse_json_strict(tasks_file_text(*stored));
    fuzzing::require(written.ok(), "the written task list is JSON");
    Result<std::vector<ScheduledTaskItem>> again = tasks_from_json(*written);
    fuzzing::require(again && *again == *stored, "a written task list reads back as the same list");

    Result<std::vector<ScheduledTaskItem>> loaded = store.load_tasks_for_change();
    fuzzing::require(loaded && loaded->size() == stored->size(), "a readable list loads for a change");

    for (const auto& setting : fuzzing::clock_settings()) {
        const LocalDateTime now = to_local(setting.now, setting.zone);
        for (const ScheduledTaskItem& task : *loaded) {
            fuzzing::require(!task.windows_task_registered && !task.next_run,
                             "a task without a scheduler entry is shown unregistered");
            FirstDate first = once_first_date(task.target_date, task.target_time, now);
            fuzzing::require(first.date.hour == 0 && first.date.minute == 0 && first.date.month >= 1 &&
                                 first.date.month <= 12 && first.date.day >= 1 && first.date.day <= 31,
                             "a one-off task's first day is a calendar day at midnight");
            static_cast<void>(scheduler_task_name(task.id));
        }

        // The due-task check of the running program, which may fire tasks and store the list again.
        fuzzing::write_file(folder.dir() / "tasks.json", text);
        testing::FakeClock clock(setting.now);
        testing::FakeAutostart autostart;
        SettingsStore settings(folder, autostart);
        testing::FakeNotificationService notifications;
        testing::FakeProcessRunner processes;
        NotifySendFallback fallback(processes);
        testing::FakeConsole console;
        Notifier notifier(settings, notifications, fallback, console);
        testing::FakeEventSink events;
        testing::FakePowerActions power;
        testing::FakeScheduler check_scheduler;
        TaskStore check_store(folder, check_scheduler, 1);
        DueTaskCheck check(DueTaskContext{check_store, check_scheduler, settings, clock, setting.zone,
                                          notifier, events, power, console});
        check.check();
        const std::size_t fired = power.calls().size();
        fuzzing::require(fired <= stored->size(), "a task fires at most once in its minute");
        check.check();
        fuzzing::require(power.calls().size() == fired, "a minute is checked once");
        if (fired > 0) {
            Result<std::vector<ScheduledTaskItem>> after = check_store.read_tasks_file();
            fuzzing::require(after.ok(), "the list stays readable after tasks fired");
        }
    }
    return 0;
}
