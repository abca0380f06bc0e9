#include "shell/app.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace velmora {

App::App(Platform platform)
    : m_platform(std::move(platform)), m_settings(m_platform.data, m_platform.autostart),
      m_schedule_file(m_platform.data),
      m_volume(m_platform.system_volume, m_platform.volume_keys_fallback, m_platform.console),
      m_notifier(m_settings, m_platform.notifications, m_platform.notification_fallback, m_platform.console),
      m_warning(m_settings, m_notifier, m_platform.events),
      m_power(m_platform.make_power_actions(m_settings)),
      m_screen_off_lock(ScreenOffPorts{m_platform.clock, m_platform.events, m_platform.display,
                                       m_platform.input_hooks, m_platform.user_presence, m_platform.threads,
                                       m_platform.sleeper}),
      m_operations(TimerContext{m_timer, m_settings, m_platform.clock, m_platform.zone, m_platform.keep_awake,
                                m_platform.scheduler, m_platform.idle, m_platform.processes, m_schedule_file,
                                &m_warning}),
      m_tray(TrayContext{m_timer, m_operations, m_settings, m_platform.events, m_notifier, *m_power,
                         m_platform.console, m_platform.window, m_platform.keep_awake,
                         [this] {
                             // The menu has no place for an answer: a refusal goes to standard error.
                             if (Result<bool> state = m_screen_off_lock.toggle(); !state)
                                 m_platform.console.error_line("Smart Screen Off is not available: " +
                                                               state.error());
                         },
                         m_platform.quit_application}),
      m_timer_commands(m_operations, m_settings, m_notifier, m_platform.events, &m_tray),
      m_task_store(m_platform.data, m_platform.scheduler),
      m_task_commands(m_task_store, m_platform.scheduler, m_settings, *m_power, m_platform.console),
      m_due_tasks(DueTaskContext{m_task_store, m_platform.scheduler, m_settings, m_platform.clock,
                                 m_platform.zone, m_notifier, m_platform.events, *m_power,
                                 m_platform.console}),
      m_worker(TimerContext{m_timer, m_settings, m_platform.clock, m_platform.zone, m_platform.keep_awake,
                            m_platform.scheduler, m_platform.idle, m_platform.processes, m_schedule_file,
                            &m_warning},
               TimerWorkerServices{m_volume, m_platform.events, m_notifier, *m_power, m_platform.console},
               &m_tray, [this] { request_task_check(); }) {
    m_warning.set_answer_handler([this](WarningAnswer answer) {
        m_tray.handle_menu(answer == WarningAnswer::postpone ? "snooze_10" : "cancel");
    });
}

App::~App() {
    if (m_worker_thread.joinable()) {
        m_worker_thread.request_stop();
        m_worker_thread.join();
    }
    // A check that is running (a task's action included) ends first; none starts after it.
    if (m_task_check_thread.joinable()) {
        m_task_check_thread.request_stop();
        m_task_check_thread.join();
    }
}

void App::request_task_check() {
    {
        std::lock_guard lock(m_task_check_mutex);
        m_task_check_wanted = true;
    }
    m_task_check_wake.notify_one();
}

Result<std::string> App::execute_power_action(PowerAction action, bool forced) {
    const bool dry_run = m_settings.load_settings().dry_run;
    return velmora::execute_power_action(*m_power, m_platform.console, action, forced, dry_run);
}

void App::start_worker() {
    if (m_worker_thread.joinable())
        return;
    m_task_check_thread = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(m_task_check_mutex);
        while (m_task_check_wake.wait(lock, stop, [this] { return m_task_check_wanted; })) {
            m_task_check_wanted = false;
            lock.unlock();
            // Every failure inside a check is ignored; the next request brings the next check.
            try {
                m_due_tasks.check();
            } catch (...) {
            }
            lock.lock();
        }
    });
    m_worker_thread = std::jthread([this](std::stop_token stop) {
        // A relative wait of one second before every pass; the pass's own work comes on top, so passes
        // drift rather than align to the clock. A stop request ends the wait at once.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, stop, std::chrono::milliseconds(1000), [] { return false; }) &&
               !stop.stop_requested()) {
            // Every failure inside a pass is ignored; the next pass follows.
            try {
                m_worker.pass();
            } catch (...) {
            }
        }
    });
}

} // namespace velmora
