#pragma once

// The monitor's power through WM_SYSCOMMAND / SC_MONITORPOWER posted to every top-level window.

#include "platform/display.h"

namespace velmora {

// Posts the command to HWND_BROADCAST and returns without waiting for any window; the windows' default
// handling passes it to the system, which powers the monitor down or up. Any thread may call.
class MonitorPowerDisplay final : public Display {
public:
    // Every Windows session can post the command.
    Status check_available() override { return Status::success(); }
    // lParam 2: the display goes off.
    Status turn_off() override;
    // lParam -1: the display comes back on.
    Status turn_on() override;
};

} // namespace velmora
