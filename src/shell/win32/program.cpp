// The Windows program's parts: the App with the Win32 adapters, the tray and its click handlers, and the
// stand-ins for the window "main" and its page until the WebView2 window exists.

#include "shell/win32/program.h"

#include "shell/startup.h"
#include "system/windows_power_actions.h"

#include <memory>
#include <utility>

namespace velmora {

Program::Program(DWORD loop_thread)
    : m_loop_thread(loop_thread), m_data(AppDataLocation::from_environment()),
      m_app(Platform{m_clock,
                     m_zone,
                     m_data,
                     m_autostart,
                     m_events,
                     m_window,
                     m_console,
                     m_keep_awake,
                     m_idle,
                     m_system_volume,
                     &m_volume_keys,
                     m_display,
                     m_input_hooks,
                     m_user_presence,
                     m_threads,
                     m_sleeper,
                     m_notifications,
                     m_notification_fallback,
                     m_scheduler,
                     m_tray_host,
                     [this] { quit(); },
                     [this](const SettingsStore& settings) -> std::unique_ptr<PowerActions> {
                         return std::make_unique<WindowsPowerActions>(m_processes, m_win32_power, settings,
                                                                      m_threads, m_sleeper);
                     }}) {
    run_setup(m_app);
}

void Program::quit() {
    if (PostThreadMessageW(m_loop_thread, k_quit_message, 0, 0))
        return;
    // No icon may stay behind in the notification area of a process that has ended.
    m_tray_host.shut_down();
    ExitProcess(0);
}

void Program::bring_forward() {
    static_cast<void>(m_window.show());
    static_cast<void>(m_window.unminimize());
    static_cast<void>(m_window.focus());
}

void Program::shut_down() {
    m_tray_host.shut_down();
    m_handlers.stop();
    // A lock left on would keep its hooks to the end of the process and the display dark.
    static_cast<void>(m_app.screen_off_lock().screen_off_lock_off());
}

} // namespace velmora
