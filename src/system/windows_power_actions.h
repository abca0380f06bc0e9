#pragma once

// The power actions as Windows performs them: the system tools "shutdown.exe", "rundll32.exe" and
// "powershell.exe", SetSuspendState with the shutdown privilege, and the display-off broadcast on a thread of
// its own.

#include "system/power.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class ProcessRunner;
class Win32Power;
class SettingsStore;
class ThreadStarter;
class Sleeper;

class WindowsPowerActions final : public PowerActions {
public:
    // Every reference must outlive this object and any display-off thread it starts.
    WindowsPowerActions(ProcessRunner& processes, Win32Power& win32, const SettingsStore& settings,
                        ThreadStarter& threads, Sleeper& sleeper);

    // Blocks until the tool has exited or SetSuspendState has returned; turn_off_display returns at once.
    Result<std::string> perform(PowerAction action, bool forced) override;

private:
    Result<std::string> run_tool(const std::string& program, const std::vector<std::string>& arguments,
                                 std::string_view success);
    Result<std::string> shut_down_or_restart(const char* switch_argument, bool forced,
                                             std::string_view success);
    Result<std::string> sleep(bool forced);
    Result<std::string> hibernate(bool forced);

    ProcessRunner& m_processes;
    Win32Power& m_win32;
    const SettingsStore& m_settings;
    ThreadStarter& m_threads;
    Sleeper& m_sleeper;
};

} // namespace velmora
