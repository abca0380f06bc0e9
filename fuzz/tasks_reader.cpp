// tasks.json through the task store: the strict reader, the refresh from the scheduler, and what the
// program derives from a task's texts (the first day of a one-off task, the notification). A list that reads
// must read back the same from the text the program writes for it.

#include "fakes/fake_data_location.h"
#include "fakes/fake_scheduler.h"
#include "fuzz_support.h"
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
            static_cast<void>(task_notification_body(task, "ar"));
            static_cast<void>(scheduler_task_name(task.id));
        }
    }
    return 0;
}
