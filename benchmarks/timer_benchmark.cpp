// What the program does once a second while a timer runs, and the page's most frequent command.

#include "fakes/test_app.h"
#include "shell/command_table.h"

#include <atomic>
#include <benchmark/benchmark.h>

namespace velmora::testing {
namespace {

// Counts events instead of keeping them, so a long run does not grow.
class CountingEventSink final : public EventSink {
public:
    void emit(std::string_view, const Json& payload) override {
        benchmark::DoNotOptimize(to_compact_json(payload));
        m_count.fetch_add(1);
    }

private:
    std::atomic<std::uint64_t> m_count{0};
};

// The fakes of every port, except that events are counted; settings.json is a real file in a temporary
// folder, read at every pass as in the running program.
struct BenchApp {
    BenchApp() { ports.store_settings_defaults(); }
    struct Ports : TestPorts {
        void store_settings_defaults() const {
            std::ofstream file(data.app_data_dir() / "settings.json", std::ios::binary | std::ios::trunc);
            file << settings_file_text(AppSettings{});
        }
    } ports;
    CountingEventSink events;
    App app{
        Platform{ports.clock,
                 ports.zone,
                 ports.data,
                 ports.autostart,
                 events,
                 ports.window,
                 ports.console,
                 ports.keep_awake,
                 ports.idle,
                 ports.process_watch,
                 ports.volume_keys,
                 ports.display,
                 ports.input_hooks,
                 ports.user_presence,
                 ports.threads,
                 ports.sleeper,
                 ports.notifications,
                 ports.notification_fallback,
                 ports.scheduler,
                 ports.tray_host,
                 [] {},
                 [](const SettingsStore&) { return std::unique_ptr<PowerActions>(new FakePowerActions()); }}};
};

void worker_pass_with_a_running_countdown(benchmark::State& state) {
    BenchApp bench;
    // A day long, so the frozen clock never lets it complete.
    if (!bench.app.timer_operations().start_countdown(86'400, PowerAction::shutdown))
        state.SkipWithError("the countdown did not start");
    for (auto _ : state)
        bench.app.worker().pass();
}
BENCHMARK(worker_pass_with_a_running_countdown);

void get_timer_state_through_the_command_table(benchmark::State& state) {
    BenchApp bench;
    CommandTable table(bench.app);
    const Json no_arguments = Json::object();
    for (auto _ : state) {
        auto result = table.dispatch("get_timer_state", no_arguments);
        benchmark::DoNotOptimize(to_compact_json(*result));
    }
}
BENCHMARK(get_timer_state_through_the_command_table);

} // namespace
} // namespace velmora::testing

BENCHMARK_MAIN();
