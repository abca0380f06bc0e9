// A host of the page for tests in a browser: the real App, command table, command queue and page protocol,
// over fakes of the platform's ports but the real clock and time zone, with the page's messages carried over
// the standard streams in the form the WebView2 window exchanges them with its page.
//
//   velmora_page_host --bridge <bridge.js> [--data <folder>] [--platform windows|linux]
//
// Standard input, one line each:
//   load      a document of the page is about to load. Answered with one line {"bridge": source}: the bridge
//             script carrying this load's start-up record and key, to be run before any script of the page.
//   unload    the page is gone; its calls are refused until the next load.
//   {...}     one message of the page: the exact text its chrome.webview.postMessage sent.
// Standard output, one line each: the bridge of a load; the answers and events for the page as the WebView2
// window posts them (PostWebMessageAsJson); and what the page reports about itself, for the window to act on:
// {"report": "ready"} once its first state is drawn, and {"report": "background", "colour": [red, green,
// blue]} with the colour to paint behind the page in its theme. Diagnostics, the dry run's lines among them,
// go to standard error. The host ends at the end of its input.
//
// The settings in the data folder (a fresh temporary one without --data) are stored with dry run on before
// anything runs, and the power actions, the scheduler, notifications, the window and the tray are recorders:
// nothing the page does can reach the machine.

#include "fakes/fake_autostart.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_display.h"
#include "fakes/fake_idle_source.h"
#include "fakes/fake_input_hooks.h"
#include "fakes/fake_keep_awake.h"
#include "fakes/fake_notification_service.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_process_runner.h"
#include "fakes/fake_scheduler.h"
#include "fakes/fake_system_volume.h"
#include "fakes/fake_tray_host.h"
#include "fakes/fake_window.h"
#include "platform/linux/proc_process_watch.h"
#include "platform/linux/system_clock.h"
#include "shell/app.h"
#include "shell/command_queue.h"
#include "shell/command_table.h"
#include "shell/page_protocol.h"
#include "shell/page_startup.h"
#include "shell/startup.h"
#include "system/notification_fallbacks.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace velmora {

namespace {

using namespace velmora::testing;

// The window's thread of this host: jobs posted from any thread run one after another on the thread that
// called run(), until quit.
class WindowThread {
public:
    void post(std::function<void()> job) {
        {
            std::lock_guard guard(m_mutex);
            if (m_quit)
                return;
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Jobs posted after this are dropped; the job running now finishes.
    void quit() {
        {
            std::lock_guard guard(m_mutex);
            m_quit = true;
        }
        m_wake.notify_one();
    }

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
                if (m_quit)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;
};

// Every line the program writes goes to standard error: standard output carries the page's messages only.
class StderrConsole final : public Console {
public:
    void out_line(std::string_view line) override { write(line); }
    void error_line(std::string_view line) override { write(line); }

private:
    void write(std::string_view line) {
        std::lock_guard guard(m_mutex);
        std::cerr << line << '\n' << std::flush;
    }

    std::mutex m_mutex;
};

// Window thread only: one line on standard output, written out at once so that the page sees it now.
void write_line(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

struct Options {
    std::filesystem::path bridge;
    std::optional<std::filesystem::path> data;
    std::string platform = "windows";
};

std::optional<Options> read_options(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view name = argv[index];
        if (index + 1 >= argc)
            return std::nullopt;
        const std::string value = argv[++index];
        if (name == "--bridge")
            options.bridge = value;
        else if (name == "--data")
            options.data = value;
        else if (name == "--platform" && (value == "windows" || value == "linux"))
            options.platform = value;
        else
            return std::nullopt;
    }
    if (options.bridge.empty())
        return std::nullopt;
    return options;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf()))
        return std::nullopt;
    return std::move(text).str();
}

// The program as its windows put it together: the App over its ports, the command table and queue, and the
// page's events and calls, all carried by the window's thread. Members are destroyed in reverse order, so the
// App goes (and its worker with it) before the ports and the events it reports to.
class PageHost {
public:
    PageHost(const Options& options, std::string bridge_source)
        : m_data(options.data ? FakeDataLocation(*options.data) : FakeDataLocation()),
          m_platform_name(options.platform), m_bridge_source(std::move(bridge_source)) {}

    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    int run() {
        // Dry run is on before the page or the worker can act on anything.
        AppSettings settings = m_app.settings().load_settings();
        if (!settings.dry_run) {
            settings.dry_run = true;
            if (Status saved = m_app.settings().save_settings(settings, nullptr); !saved) {
                std::cerr << "velmora_page_host: cannot store the settings: " << saved.error() << '\n';
                return 1;
            }
        }
        run_setup(m_app);

        // Reads the page's lines on a thread of its own and hands each to the window's thread; the end of the
        // input ends the host. The reader shares the window's thread, so that a reader still waiting for
        // input when the program ended otherwise (its quit) posts to a loop that drops the job, never to a
        // freed one.
        std::thread([window_thread = m_window_thread, this] {
            std::string line;
            while (std::getline(std::cin, line))
                window_thread->post([this, line = std::move(line)] { receive(line); });
            window_thread->quit();
        }).detach();
        m_window_thread->run();
        m_queue.stop();
        return 0;
    }

private:
    void receive(const std::string& line) {
        if (line == "load") {
            const AppSettings settings = m_app.settings().load_settings();
            auto source = m_calls.begin_load(m_bridge_source, page_startup_record(m_platform_name, settings));
            if (!source) {
                std::cerr << "velmora_page_host: " << source.error() << '\n';
                write_line(to_compact_json(Json{{"error", source.error()}}));
                return;
            }
            write_line(to_compact_json(Json{{"bridge", *source}}));
        } else if (line == "unload") {
            m_calls.end_page();
        } else {
            m_calls.receive(line, /*from_own_page*/ true, [](const Json& id, const Result<Json>& outcome) {
                write_line(web_message_answer(id, outcome));
            });
        }
    }

    Platform platform() {
        return Platform{m_clock,
                        m_zone,
                        m_data,
                        m_autostart,
                        m_events,
                        m_window,
                        m_console,
                        m_keep_awake,
                        m_idle,
                        m_process_watch,
                        m_system_volume,
                        nullptr,
                        m_display,
                        m_input_hooks,
                        m_user_presence,
                        m_threads,
                        m_sleeper,
                        m_notifications,
                        m_notification_fallback,
                        m_scheduler,
                        m_tray_host,
                        [this] { m_window_thread->quit(); },
                        [](const SettingsStore&) -> std::unique_ptr<PowerActions> {
                            return std::make_unique<FakePowerActions>();
                        }};
    }

    void post(std::function<void()> job) { m_window_thread->post(std::move(job)); }

    std::shared_ptr<WindowThread> m_window_thread = std::make_shared<WindowThread>();
    SystemClock m_clock;
    SystemTimeZone m_zone;
    FakeDataLocation m_data;
    FakeAutostart m_autostart;
    PageEvents m_events{[this](std::function<void()> job) { post(std::move(job)); },
                        [](const std::string& event, const std::string& payload) {
                            write_line(web_message_event(event, payload));
                        }};
    FakeWindow m_window;
    StderrConsole m_console;
    FakeKeepAwake m_keep_awake;
    FakeIdleSource m_idle;
    // The real programs of the user, so that the page's list shows the processes a test starts.
    ProcProcessWatch m_process_watch;
    FakeSystemVolume m_system_volume;
    FakeDisplay m_display;
    FakeInputHooks m_input_hooks;
    FakeUserPresence m_user_presence;
    FakeThreadStarter m_threads;
    FakeSleeper m_sleeper;
    FakeNotificationService m_notifications;
    FakeProcessRunner m_processes;
    NotifySendFallback m_notification_fallback{m_processes};
    FakeScheduler m_scheduler;
    FakeTrayHost m_tray_host;
    std::string m_platform_name;
    std::string m_bridge_source;
    App m_app{platform()};
    CommandTable m_commands{m_app};
    CommandQueue m_queue;
    PageCalls m_calls{
        m_commands,
        m_queue,
        m_window,
        m_events,
        [this](std::function<void()> job) { post(std::move(job)); },
        PageReports{[] { write_line(R"({"report":"ready"})"); },
                    [](PageTheme theme) {
                        const PageColour colour = page_background(theme);
                        write_line(to_compact_json(Json{
                            {"report", "background"}, {"colour", {colour.red, colour.green, colour.blue}}}));
                    }}};
};

} // namespace

} // namespace velmora

int main(int argc, char** argv) {
    const auto options = velmora::read_options(argc, argv);
    if (!options) {
        std::cerr
            << "usage: velmora_page_host --bridge <bridge.js> [--data <folder>] [--platform windows|linux]\n";
        return 2;
    }
    auto bridge = velmora::read_file(options->bridge);
    if (!bridge) {
        std::cerr << "velmora_page_host: cannot read " << options->bridge << '\n';
        return 2;
    }
    try {
        velmora::PageHost host(*options, std::move(*bridge));
        return host.run();
    } catch (const std::exception& error) {
        std::cerr << "velmora_page_host: " << error.what() << '\n';
        return 1;
    }
}
