#include "system/windows_power_actions.h"

#include "platform/process_runner.h"
#include "platform/win32_power.h"
#include "settings/settings_store.h"
#include "system/power_common.h"

namespace velmora {

namespace {

// The PowerShell run that puts the machine to sleep when SetSuspendState refused.
std::string powershell_sleep_script(bool forced) {
    return std::string("Add-Type -AssemblyName System.Windows.Forms; "
                       "[System.Windows.Forms.Application]::SetSuspendState("
                       "[System.Windows.Forms.PowerState]::Suspend, ") +
           (forced ? "$true" : "$false") + ", $false)";
}

} // namespace

WindowsPowerActions::WindowsPowerActions(ProcessRunner& processes, Win32Power& win32,
                                         const SettingsStore& settings, ThreadStarter& threads,
                                         Sleeper& sleeper)
    : m_processes(processes), m_win32(win32), m_settings(settings), m_threads(threads), m_sleeper(sleeper) {}

Result<std::string> WindowsPowerActions::perform(PowerAction action, bool forced) {
    switch (action) {
    case PowerAction::shutdown:
        return shut_down_or_restart("/s", forced, power_text::shutdown_started);
    case PowerAction::restart:
        return shut_down_or_restart("/r", forced, power_text::restart_started);
    case PowerAction::sleep:
        return sleep(forced);
    case PowerAction::hibernate:
        return hibernate(forced);
    case PowerAction::lock:
        return run_tool("rundll32.exe", {"user32.dll,LockWorkStation"}, power_text::locked);
    case PowerAction::sign_out:
        return run_tool("shutdown.exe", {"/l"}, power_text::signed_out);
    case PowerAction::turn_off_display:
        return schedule_display_off(m_threads, m_sleeper,
                                    [&win32 = m_win32] { win32.broadcast_display_off(); });
    }
    return make_error("Unknown power action");
}

// A tool that exited with a code other than 0 fails with what it wrote to standard error, which may be empty;
// one that could not be started fails with the operating system's text.
Result<std::string> WindowsPowerActions::run_tool(const std::string& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::string_view success) {
    Result<ProcessOutput> run = m_processes.run(program, arguments);
    if (!run)
        return make_error(run.error());
    if (run->exit_code != 0)
        return make_error(run->standard_error);
    return std::string(success);
}

Result<std::string> WindowsPowerActions::shut_down_or_restart(const char* switch_argument, bool forced,
                                                              std::string_view success) {
    std::vector<std::string> arguments{switch_argument, "/t", "0"};
    if (forced)
        arguments.emplace_back("/f");
    return run_tool("shutdown.exe", arguments, success);
}

Result<std::string> WindowsPowerActions::sleep(bool forced) {
    // The setting is read at the moment of the sleep, never earlier, so a change saved meanwhile counts.
    if (m_settings.load_settings().hibernation_instead_of_sleep)
        return hibernate(forced);

    m_win32.enable_shutdown_privilege();
    if (m_win32.set_suspend_state(false, forced))
        return std::string(power_text::sleep_started);

    Result<ProcessOutput> fallback = m_processes.run(
        "powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", powershell_sleep_script(forced)});
    if (fallback && fallback->exit_code == 0)
        return std::string(power_text::sleep_started_via_fallback);
    // The code is read only now, after the fallback, so it is whatever the last Win32 call on this thread
    // left.
    return make_error("Failed to put system to sleep (Win32 error: " + std::to_string(m_win32.last_error()) +
                      ")");
}

Result<std::string> WindowsPowerActions::hibernate(bool forced) {
    Result<ProcessOutput> run = m_processes.run("shutdown.exe", {"/h"});
    if (!run)
        return make_error(run.error());
    if (run->exit_code == 0)
        return std::string(power_text::hibernation_started);

    m_win32.enable_shutdown_privilege();
    if (m_win32.set_suspend_state(true, forced))
        return std::string(power_text::hibernation_started_via_powrprof);
    return make_error(run->standard_error);
}

} // namespace velmora
