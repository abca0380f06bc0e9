#pragma once

// Idle time from the X server's MIT-SCREEN-SAVER extension (XScreenSaverQueryInfo).

#include "platform/input.h"
#include "platform/linux/x11/x11_connection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// Seconds since the last key press or pointer event anywhere on the display, from a connection of its own;
// safe to ask from any thread. Nothing when there is no display or the server lacks the extension.
class X11IdleSource final : public IdleSource {
public:
    // `display_name` names the X display; empty means the one in $DISPLAY.
    explicit X11IdleSource(std::string display_name = {}) : m_connection(std::move(display_name)) {}

    std::optional<std::uint64_t> idle_seconds() override;

private:
    X11Connection m_connection;
};

} // namespace velmora
