// The monitor's power through WM_SYSCOMMAND / SC_MONITORPOWER posted to every top-level window.

#include "platform/windows/monitor_display.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <windows.h>

namespace velmora {

namespace {

// Turning the display off and on differ only in the lParam given to one shared helper, whose
// success means the broadcast was posted, not that the monitor has reacted.
constexpr LPARAM monitor_power_off = 2;
constexpr LPARAM monitor_power_on = -1;

Status post_monitor_power(LPARAM state) {
    if (PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, state))
        return Status::success();
    // No other Windows call may come between the failed post and GetLastError, or it could
    // overwrite the code.
    return make_error(
        "Could not post the monitor power command (Win32 error: " + std::to_string(GetLastError()) + ")");
}

} // namespace

Status MonitorPowerDisplay::turn_off() {
    return post_monitor_power(monitor_power_off);
}

Status MonitorPowerDisplay::turn_on() {
    return post_monitor_power(monitor_power_on);
}

} // namespace velmora
