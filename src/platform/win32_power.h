#pragma once

// The Win32 power calls behind sleep, hibernate and the display-off broadcast, as thin as the API.

#include <cstdint>

namespace velmora {

class Win32Power {
public:
    virtual ~Win32Power() = default;
    // OpenProcessToken / LookupPrivilegeValueW("SeShutdownPrivilege") / AdjustTokenPrivileges; no outcome.
    virtual void enable_shutdown_privilege() = 0;
    // SetSuspendState(hibernate, force, FALSE); true when it returned non-zero.
    virtual bool set_suspend_state(bool hibernate, bool force) = 0;
    // GetLastError() of the calling thread.
    virtual std::uint32_t last_error() = 0;
    // The three display-off messages: SendMessageTimeoutW, PostMessageW to HWND_BROADCAST, DefWindowProcW on
    // the desktop window.
    virtual void broadcast_display_off() = 0;
};

} // namespace velmora
