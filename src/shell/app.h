#pragma once

// The running program's one object: it owns the shared timer, the stores and the services built over the
// platform's ports. Commands, the setup routine, the worker and later the tray reach everything from here.

#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/data_location.h"
#include "platform/display.h"
#include "platform/event_sink.h"
#include "platform/input.h"
#include "platform/input_hooks.h"
#include "platform/keep_awake.h"
#include "platform/notification_service.h"
#include "platform/process_watch.h"
#include "platform/scheduler.h"
#include "platform/system_volume.h"
#include "platform/tray_host.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "system/detached_thread.h"
#include "system/notifier.h"
#include "system/power.h"
#include "system/screen_off_lock.h"
#include "system/volume.h"
#include "tasks/due_task_check.h"
#include "tasks/task_commands.h"
#include "tasks/task_store.h"
#include "timer/active_schedule.h"
#include "timer/timer_commands.h"
#include "timer/timer_engine.h"
#include "timer/timer_operations.h"
#include "timer/timer_warning.h"
#include "timer/worker.h"
#include "tray/tray.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {

// The platform adapters the core uses; they outlive the App.
struct Platform {
    const Clock& clock;
    const TimeZone& zone;
    const DataLocation& data;
    AutostartStore& autostart;
    EventSink& events;
    MainWindow& window;
    Console& console;
    KeepAwake& keep_awake;
    IdleSource& idle;
    // The user's running programs, for the timer that acts when one ends.
    ProcessWatch& processes;
    // The default output's volume; where the sound system cannot be reached, steps press
    // `volume_keys_fallback` instead, or do nothing when it is null.
    SystemVolume& system_volume;
    VolumeKeys* volume_keys_fallback;
    // The display's power for the screen-off lock; make_power_actions hands the power actions the same one.
    Display& display;
    InputHooks& input_hooks;
    UserPresence& user_presence;
    // The screen-off lock's display-off thread and its wait.
    ThreadStarter& threads;
    Sleeper& sleeper;
    NotificationService& notifications;
    NotificationFallback& notification_fallback;
    Scheduler& scheduler;
    TrayHost& tray_host;
    // Ends the program with exit code 0; callable from any thread.
    std::function<void()> quit_application;
    // The platform's power actions, built over the App's settings store (sleep reads one setting).
    std::function<std::unique_ptr<PowerActions>(const SettingsStore&)> make_power_actions;
};

class App {
public:
    explicit App(Platform platform);
    // Stops the worker (if it was started) and waits for its pass to end.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Platform& platform() const { return m_platform; }
    SharedTimer& timer() { return m_timer; }
    SettingsStore& settings() { return m_settings; }
    MainWindow& window() { return m_platform.window; }
    EventSink& events() { return m_platform.events; }
    Console& console() { return m_platform.console; }
    Notifier& notifier() { return m_notifier; }
    TimerWarning& timer_warning() { return m_warning; }
    Volume& volume() { return m_volume; }
    PowerActions& power() { return *m_power; }
    TimerOperations& timer_operations() { return m_operations; }
    TimerCommands& timer_commands() { return m_timer_commands; }
    TimerWorker& worker() { return m_worker; }
    TaskCommands& task_commands() { return m_task_commands; }
    ScreenOffLock& screen_off_lock() { return m_screen_off_lock; }
    Tray& tray() { return m_tray; }

    // Carries out an action with the stored dry-run setting.
    Result<std::string> execute_power_action(PowerAction action, bool forced);

    // Starts the background worker: one pass about every second until the App ends. The due-task check that
    // ends each pass runs on a thread of its own, so that scheduler queries that take long (many tasks, a
    // slow or hanging tool) never hold up a timer's pass; passes that come while a check runs ask for one
    // more check, never for a queue of them.
    void start_worker();

private:
    void request_task_check();

    Platform m_platform;
    SharedTimer m_timer;
    SettingsStore m_settings;
    ActiveScheduleFile m_schedule_file;
    Volume m_volume;
    Notifier m_notifier;
    // Its buttons run the tray's entries: Postpone is the shorter snooze, Cancel the tray's cancel.
    TimerWarning m_warning;
    std::unique_ptr<PowerActions> m_power;
    // Switched off when the App ends, which waits for its input watcher: no thread of it outlives the App.
    ScreenOffLock m_screen_off_lock;
    TimerOperations m_operations;
    Tray m_tray;
    TimerCommands m_timer_commands;
    TaskStore m_task_store;
    TaskCommands m_task_commands;
    DueTaskCheck m_due_tasks;
    TimerWorker m_worker;
    std::mutex m_task_check_mutex;
    std::condition_variable_any m_task_check_wake;
    bool m_task_check_wanted = false; // under m_task_check_mutex
    // Last: both threads use the members above; ~App joins the worker's, then the task check's.
    std::jthread m_worker_thread;
    std::jthread m_task_check_thread;
};

} // namespace velmora
