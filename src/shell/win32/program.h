#pragma once

// The Windows program's parts: the App with the Win32 adapters, the tray and its click handlers, and the
// stand-ins for the window "main" and its page until the WebView2 window exists.

#include "platform/windows/appdata_location.h"
#include "platform/windows/endpoint_volume.h"
#include "platform/windows/execution_state_keep_awake.h"
#include "platform/windows/keybd_volume_keys.h"
#include "platform/windows/last_input_idle.h"
#include "platform/windows/low_level_hooks.h"
#include "platform/windows/monitor_display.h"
#include "platform/windows/notify_icon_balloon.h"
#include "platform/windows/notify_icon_tray.h"
#include "platform/windows/process_runner.h"
#include "platform/windows/run_key_registry.h"
#include "platform/windows/std_handle_console.h"
#include "platform/windows/system_clock.h"
#include "platform/windows/user_presence.h"
#include "platform/windows/win32_power.h"
#include "settings/settings_store.h"
#include "settings/windows_autostart.h"
#include "shell/app.h"
#include "shell/command_queue.h"
#include "shell/win32/window_stand_in.h"
#include "system/detached_thread.h"
#include "system/notification_fallbacks.h"
#include "tasks/scheduler/schtasks_scheduler.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {

// Messages to the thread that runs the program's message loop. Thread messages rather than window messages,
// since that thread has no window yet; nothing on it runs a modal loop that would drop them.
inline constexpr UINT k_quit_message = WM_APP + 10;
inline constexpr UINT k_show_message = WM_APP + 11;

// Built on the thread that then runs the message loop, which must already have its message queue.
class Program {
public:
    // Creates the App (and so the shared timer) over the Win32 adapters and runs the setup routine: the tray,
    // the window preferences (skipped, as there is no window), the restore and the worker. Throws when a
    // thread the program needs cannot be started.
    explicit Program(DWORD loop_thread);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Ends the message loop from any thread, so the program exits with code 0. When the loop cannot be told,
    // the tray icon is removed and the process ends with code 0 at once.
    void quit();

    // A later launch of the program: show the window, un-minimize it and focus it; errors are ignored.
    void bring_forward();

    // On the loop's thread, once the loop has ended: the tray's icon goes, no click is served any more, and a
    // screen-off lock left on is switched off.
    void shut_down();

private:
    DWORD m_loop_thread;
    SystemClock m_clock;
    SystemTimeZone m_zone;
    AppDataLocation m_data;
    Win32RunKeyRegistry m_registry;
    WindowsRunKeyAutostart m_autostart{m_registry};
    DiscardingEventSink m_events;
    AbsentMainWindow m_window;
    StdHandleConsole m_console;
    Win32ProcessRunner m_processes;
    ExecutionStateKeepAwake m_keep_awake;
    Win32PowerApi m_win32_power;
    MonitorPowerDisplay m_display;
    LowLevelHooks m_input_hooks;
    Win32UserPresence m_user_presence;
    LastInputIdleSource m_idle;
    EndpointVolume m_system_volume;
    // Only where no audio endpoint answers (no output device, or Core Audio unusable).
    KeybdVolumeKeys m_volume_keys;
    // Clicks on the tray run here: the handlers wait for the tray's thread and take the timer's lock.
    CommandQueue m_handlers;
    NotifyIconTray m_tray_host{[this](std::function<void()> job) { m_handlers.submit(std::move(job)); }};
    NotifyIconBalloons m_notifications{m_tray_host, "main_tray"};
    WindowsToastFallback m_notification_fallback{m_processes};
    // The scheduler reads dry_run and forced_shutdown through a settings store of its own: the store is a
    // stateless view of settings.json, so it always agrees with the App's.
    SettingsStore m_scheduler_settings{m_data, m_autostart};
    SchtasksScheduler m_scheduler{m_processes, m_scheduler_settings, m_clock, m_zone};
    StdThreadStarter m_threads;
    StdSleeper m_sleeper;
    App m_app;
};

} // namespace velmora
