#pragma once

// The volume-down media key pressed through the X server's XTEST extension (XTestFakeKeyEvent).

#include "platform/input.h"
#include "platform/linux/x11/x11_connection.h"

#include <cstdint>
#include <string>
#include <utility>

namespace velmora {

// Presses XF86AudioLowerVolume as if the user had, from a connection of its own; safe to call from any
// thread. Nothing happens when there is no display, the server lacks XTEST or the keyboard map has no key
// for the symbol.
class XTestVolumeKeys final : public VolumeKeys {
public:
    // `display_name` names the X display; empty means the one in $DISPLAY.
    explicit XTestVolumeKeys(std::string display_name = {}) : m_connection(std::move(display_name)) {}

    // Returns once the server has taken every press, so that whatever observes the keys sees them all.
    void press_volume_down(std::uint32_t presses) override;

private:
    X11Connection m_connection;
};

} // namespace velmora
