#pragma once

// X11 DPMS (the DPMS extension through libXext): the monitor forced off and on.

#include "platform/display.h"

#include <optional>
#include <string>

namespace velmora {

class X11Display final : public Display {
public:
    // `display_name` as XOpenDisplay takes it; nothing means $DISPLAY.
    explicit X11Display(std::optional<std::string> display_name = std::nullopt);

    // Each call opens an X connection of its own and closes it before returning, so any thread may call at
    // any time. A server without DPMS (Xvfb, Xwayland) is an error.
    Status turn_off() override;
    // With DPMS disabled the server never powers the monitor down, so there is nothing to do then.
    Status turn_on() override;

private:
    std::optional<std::string> m_display_name;
};

} // namespace velmora
