// SetSuspendState, the shutdown privilege (AdjustTokenPrivileges) and the SC_MONITORPOWER messages.

#include "platform/windows/win32_power.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// powrprof.h needs the types of windows.h.
#include <powrprof.h>

namespace velmora {

namespace {

// lParam 2 of SC_MONITORPOWER: the display powers off.
constexpr LPARAM monitor_power_off = 2;
// Applies to each window in turn, so three slow windows can hold the broadcast for 6 seconds.
constexpr UINT broadcast_timeout_ms = 2000;

} // namespace

// Enables the privilege in the process's own token, where it stays for later calls. Failure is not
// reported.
void Win32PowerApi::enable_shutdown_privilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges{};
    if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
}

bool Win32PowerApi::set_suspend_state(bool hibernate, bool force) {
    // The last FALSE leaves wake events enabled, so timers can still wake the computer.
    return SetSuspendState(hibernate ? TRUE : FALSE, force ? TRUE : FALSE, FALSE) != FALSE;
}

// The code belongs to the calling thread and later Win32 calls may overwrite it, so ask right
// after the failure.
std::uint32_t Win32PowerApi::last_error() {
    return GetLastError();
}

void Win32PowerApi::broadcast_display_off() {
    SendMessageTimeoutW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, monitor_power_off, SMTO_ABORTIFHUNG,
                        broadcast_timeout_ms, nullptr);
    // Posting queues the request and returns without waiting for any window to handle it.
    PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, monitor_power_off);
    // Default handling is also invoked directly, so the request does not rest on another window
    // passing it on.
    if (HWND desktop = GetDesktopWindow())
        DefWindowProcW(desktop, WM_SYSCOMMAND, SC_MONITORPOWER, monitor_power_off);
}

} // namespace velmora
