// The Windows program's parts: the App with the Win32 adapters, the tray and its click handlers, and the
// window "main" with its page in WebView2.

#include "shell/win32/program.h"

#include "platform/windows/wide_text.h"
#include "shell/launch_messages.h"
#include "shell/page_startup.h"
#include "shell/startup.h"
#include "shell/win32/page_files.h"
#include "shell/window_notices.h"
#include "system/windows_power_actions.h"

#include <filesystem>
#include <future>
#include <memory>
#include <shellapi.h>
#include <shlobj.h>
#include <utility>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "unknown"
#endif

namespace velmora {

namespace {

constexpr std::string_view k_platform = "windows";

// Whether Windows asks programs for dark looks (Settings, Personalization, Colors: "Choose your app mode").
bool system_prefers_dark() {
    DWORD light = 1;
    DWORD size = sizeof light;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return status == ERROR_SUCCESS && light == 0;
}

// %LOCALAPPDATA%\Velmora\WebView2: the engine's files stay with the user, never beside the program (which may
// be installed where the user cannot write) and never in the roaming profile.
std::wstring user_data_folder() {
    std::filesystem::path folder;
    PWSTR local = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local)) &&
        local != nullptr)
        folder = std::filesystem::path(local) / L"Velmora" / L"WebView2";
    if (local != nullptr)
        CoTaskMemFree(local);
    if (folder.empty())
        folder = std::filesystem::temp_directory_path() / L"Velmora" / L"WebView2";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder.wstring();
}

} // namespace

Program::Program(DWORD loop_thread, bool hidden)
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
                     m_process_watch,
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
                     }}),
      m_calls(
          m_commands, m_handlers, m_window, m_events,
          [this](std::function<void()> job) { m_window.post(std::move(job)); },
          PageReports{[this] { m_window.page_ready(); },
                      [this](PageTheme theme) { m_page.set_background(page_background(theme)); }}),
      m_page(
          m_window.handle(), m_calls, m_events,
          WebViewPage::Services{
              [this](const std::wstring& folder,
                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
                  return m_loader.create_environment(folder, handler);
              },
              [](std::string_view name) { return page_file(name); }, bridge_script(),
              [this] { return page_startup_record(k_platform, m_app.settings().load_settings()); },
              user_data_folder(),
#ifdef NDEBUG
              true
#else
              false
#endif
          },
          WebViewPage::Reports{{}, [this](const std::string& reason) { m_window.page_unavailable(reason); }}),
      m_background_launch(hidden) {
    run_setup(m_app);
    if (hidden)
        static_cast<void>(m_window.hide());
    m_window.finish_startup();
}

std::string Program::answer_launch(std::string_view request) {
    const LaunchService service{
        [this] { bring_forward(); }, [this] { quit(); },
        [this](const CommandLineRequest& command) {
            auto promise = std::make_shared<std::promise<CommandLineAnswer>>();
            std::future<CommandLineAnswer> answer = promise->get_future();
            m_handlers.submit([this, promise, command] {
                promise->set_value(velmora::answer_launch(m_app, m_commands, command));
            });
            try {
                CommandLineAnswer given = answer.get();
                // The answer is made before the program ends, and the channel still delivers it.
                if (m_background_launch.ends_program(command, given, m_app.timer().snapshot().status))
                    quit();
                return given;
            } catch (const std::future_error&) {
                // The queue stopped before the command ran: the program is ending.
                return CommandLineAnswer{k_exit_refused, {}, "velmora: Velmora is ending\n"};
            }
        },
        VELMORA_VERSION};
    return serve_launch_message(request, service);
}

Win32MainWindow::Content Program::window_content() {
    Win32MainWindow::Content content;
    content.build = [this] { build_page(); };
    content.set_visible = [this](bool visible) { m_page.set_visible(visible); };
    content.set_bounds = [this](const RECT& bounds) { m_page.set_bounds(bounds); };
    content.focus = [this] { m_page.focus(); };
    content.moved = [this] { m_page.window_moved(); };
    content.notice_unavailable = [this](const std::string&) {
        // Not in the caller's turn: a show asked from the tray returns at once, and the box has its own loop.
        m_window.post([this] { notice_unavailable(); });
    };
    return content;
}

void Program::build_page() {
    // A missing loader or runtime is known before anything starts: the page reports it as it would a failed
    // start of the engine.
    if (Result<std::string> runtime = m_loader.runtime_version(); !runtime) {
        m_window.page_unavailable(runtime.error());
        return;
    }
    const AppSettings settings = m_app.settings().load_settings();
    m_page.create(page_background(resolve_page_theme(settings.theme, system_prefers_dark())));
}

void Program::notice_unavailable() {
    if (m_notice_open)
        return;
    m_notice_open = true;
    const std::string language = m_app.settings().load_settings().language;
    const WindowNotice notice = missing_runtime_notice(language);
    // "No" is the default: an Enter meant for something else opens no browser.
    UINT style = MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_SETFOREGROUND;
    if (language != "en")
        style |= MB_RTLREADING | MB_RIGHT;
    const int answer = MessageBoxW(nullptr, widen(notice.body).c_str(), widen(notice.title).c_str(), style);
    if (answer == IDYES)
        ShellExecuteW(nullptr, L"open", widen(k_webview_runtime_page).c_str(), nullptr, nullptr,
                      SW_SHOWNORMAL);
    m_notice_open = false;
}

void Program::quit() {
    // Through the window, whose messages modal loops (a move, a message box) also serve, then the loop ends.
    if (m_window.post([] { PostQuitMessage(0); }))
        return;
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
    m_page.close();
    m_window.shut_down();
    m_tray_host.shut_down();
    m_handlers.stop();
    // A lock left on would keep its hooks to the end of the process and the display dark.
    static_cast<void>(m_app.screen_off_lock().screen_off_lock_off());
}

} // namespace velmora
