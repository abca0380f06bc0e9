#pragma once

// The pointer nudged through the X server's XTEST extension (XTestFakeRelativeMotionEvent).

#include "platform/input_hooks.h"
#include "platform/linux/x11/x11_connection.h"

#include <string>
#include <utility>

namespace velmora {

// Safe to call from any thread. Nothing happens when there is no display or the server lacks XTEST.
class XTestUserPresence final : public UserPresence {
public:
    // `display_name` names the X display; empty means the one in $DISPLAY.
    explicit XTestUserPresence(std::string display_name = {}) : m_connection(std::move(display_name)) {}

    // X11 keeps no per-client request for the display: the forced DPMS wake and the synthetic motion of
    // nudge_pointer, which counts as input and restarts the server's screen-saver and DPMS timers, do the
    // work.
    void require_display() override {}
    // Returns once the server has taken both moves.
    void nudge_pointer() override;

private:
    X11Connection m_connection;
};

} // namespace velmora
