// How long the worker's due-task check holds the worker when a new minute begins: it loads the task list,
// which asks the scheduler about every task, and each answer comes from a child process.

#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_notification_service.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_scheduler.h"
#include "settings/settings_store.h"
#include "system/notification_fallbacks.h"
#include "system/notifier.h"
#include "tasks/due_task_check.h"
#include "tasks/task_store.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

constexpr int task_count = 50;
constexpr std::chrono::milliseconds scheduler_call_time{50};

// 50 registered daily tasks, none due in the measured minutes, so the time is the check's load alone; a
// scheduler whose every call takes as long as a slow child process.
struct Bench {
    explicit Bench(std::size_t query_concurrency) : store(data, scheduler, query_concurrency) {
        std::vector<ScheduledTaskItem> tasks;
        for (int i = 0; i < task_count; ++i) {
            ScheduledTaskItem task;
            task.id = std::to_string(1741860000000 + i);
            task.title = "Task " + std::to_string(i);
            task.target_time = "23:59";
            task.repeat = "daily";
            task.created_at = "2025-03-13T10:00:00.000Z";
            static_cast<void>(scheduler.register_scheduled_task(task));
            tasks.push_back(task);
        }
        std::ofstream(data.app_data_dir() / "tasks.json", std::ios::binary) << tasks_file_text(tasks);
        std::ofstream(data.app_data_dir() / "settings.json", std::ios::binary)
            << settings_file_text(AppSettings{});
        scheduler.set_call_delay(scheduler_call_time);
    }

    FakeClock clock{utc_instant(2025, 3, 3, 7, 0)};
    FixedOffsetZone zone;
    FakeDataLocation data;
    FakeAutostart autostart;
    SettingsStore settings{data, autostart};
    FakeScheduler scheduler;
    TaskStore store;
    FakeNotificationService notifications;
    FakeProcessRunner processes;
    NotifySendFallback fallback{processes};
    FakeConsole console;
    Notifier notifier{settings, notifications, fallback, console};
    FakeEventSink events;
    FakePowerActions power;
    DueTaskCheck check{
        DueTaskContext{store, scheduler, settings, clock, zone, notifier, events, power, console}};
};

// The argument is the number of scheduler queries allowed at once: 1 is one after another, 8 the store's
// default.
void due_task_check_on_a_new_minute(benchmark::State& state) {
    Bench bench(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        bench.clock.advance(std::chrono::minutes{1});
        state.ResumeTiming();
        bench.check.check();
    }
    state.counters["queries"] = benchmark::Counter(
        static_cast<double>(bench.scheduler.calls().size() - static_cast<std::size_t>(task_count)),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(due_task_check_on_a_new_minute)
    ->Arg(1)
    ->Arg(static_cast<std::int64_t>(TaskStore::default_query_concurrency))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// The passes within a minute that has already been checked: one string comparison.
void due_task_check_within_a_checked_minute(benchmark::State& state) {
    Bench bench(TaskStore::default_query_concurrency);
    bench.check.check();
    for (auto _ : state)
        bench.check.check();
}
BENCHMARK(due_task_check_within_a_checked_minute)->UseRealTime();

} // namespace
} // namespace velmora::testing

BENCHMARK_MAIN();
