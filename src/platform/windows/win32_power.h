#pragma once

// SetSuspendState, the shutdown privilege (AdjustTokenPrivileges) and the SC_MONITORPOWER messages.

#include "platform/win32_power.h"

#include <cstdint>

namespace velmora {

// Stateless; any thread may call, each call acting on the calling thread where Windows keeps per-thread state
// (the last error).
class Win32PowerApi final : public Win32Power {
public:
    // Enables SeShutdownPrivilege in the process token; every failure is silent, and SetSuspendState then
    // fails on its own when the privilege is missing.
    void enable_shutdown_privilege() override;
    // SetSuspendState(hibernate, force, FALSE) with wake events left enabled.
    bool set_suspend_state(bool hibernate, bool force) override;
    std::uint32_t last_error() override;
    // SendMessageTimeoutW (SMTO_ABORTIFHUNG, 2000 ms) and PostMessageW to HWND_BROADCAST, then DefWindowProcW
    // on the desktop window, each with WM_SYSCOMMAND / SC_MONITORPOWER / 2; no result is examined. Blocks for
    // as long as the slowest top-level window takes to answer, at most 2 s per window.
    void broadcast_display_off() override;
};

} // namespace velmora
