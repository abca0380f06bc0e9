#pragma once

// The Windows program's parts: the App with the Win32 adapters, the tray and its click handlers, and the
// window "main" with its page in WebView2.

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
#include "platform/windows/toolhelp_process_watch.h"
#include "platform/windows/user_presence.h"
#include "platform/windows/win32_power.h"
#include "settings/settings_store.h"
#include "settings/windows_autostart.h"
#include "shell/app.h"
#include "shell/background_launch.h"
#include "shell/command_queue.h"
#include "shell/command_table.h"
#include "shell/page_protocol.h"
#include "shell/win32/webview2_loader.h"
#include "shell/win32/webview_page.h"
#include "shell/win32/win32_main_window.h"
#include "system/detached_thread.h"
#include "system/notification_fallbacks.h"
#include "tasks/scheduler/schtasks_scheduler.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {

// The message that ends the program's message loop when its window cannot be told (it is gone already).
inline constexpr UINT k_quit_message = WM_APP + 10;

// Built on the thread that then runs the message loop, a single-threaded COM apartment that must already have
// its message queue: the window and its page live there.
class Program {
public:
    // Creates the App (and so the shared timer) over the Win32 adapters, the window "main" (hidden) and runs
    // the setup routine: the tray, the window preferences, the restore and the worker; then the window
    // appears unless setup asked for it hidden. Throws when a thread the program needs cannot be started.
    // `hidden`: the program starts in its tray, its window not shown (a start by a launch with a timer
    // option).
    Program(DWORD loop_thread, bool hidden);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Ends the message loop from any thread, so the program exits with code 0. When the loop cannot be told,
    // the tray icon is removed and the process ends with code 0 at once.
    void quit();

    // A later launch of the program, from any thread: show the window, un-minimize it and focus it; errors
    // are ignored.
    void bring_forward();

    // A later launch's request, from the channel's thread: answered as the Linux program answers its command
    // line (serve_launch_message); timer commands and --status run on the command queue.
    std::string answer_launch(std::string_view request);

    // On the loop's thread, once the loop has ended: the window and its page go, the tray's icon goes, no
    // click is served any more, and a screen-off lock left on is switched off.
    void shut_down();

private:
    // The window's content: the page, built when the window is first to be seen.
    Win32MainWindow::Content window_content();
    void build_page();
    // Tells the user, once at a time, that the window cannot be shown; offers the runtime's download page.
    void notice_unavailable();

    DWORD m_loop_thread;
    SystemClock m_clock;
    SystemTimeZone m_zone;
    AppDataLocation m_data;
    Win32RunKeyRegistry m_registry;
    WindowsRunKeyAutostart m_autostart{m_registry};
    Win32MainWindow m_window{window_content(), [this] { quit(); }};
    // Events for the page; the App emits through them.
    PageEvents m_events{[this](std::function<void()> job) { m_window.post(std::move(job)); },
                        [this](const std::string& event, const std::string& payload) {
                            m_page.deliver_event(event, payload);
                        }};
    StdHandleConsole m_console;
    Win32ProcessRunner m_processes;
    ExecutionStateKeepAwake m_keep_awake;
    Win32PowerApi m_win32_power;
    MonitorPowerDisplay m_display;
    LowLevelHooks m_input_hooks;
    Win32UserPresence m_user_presence;
    LastInputIdleSource m_idle;
    ToolhelpProcessWatch m_process_watch;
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
    CommandTable m_commands{m_app};
    // The page's commands run on the queue that serves the tray's clicks.
    PageCalls m_calls;
    WebView2Loader m_loader;
    WebViewPage m_page;
    bool m_notice_open = false;
    BackgroundLaunch m_background_launch;
};

} // namespace velmora
