#pragma once

// The volume-down media key (VK_VOLUME_DOWN) pressed through keybd_event.

#include "platform/input.h"

#include <cstdint>

namespace velmora {

// Each press is a key-down and a key-up event of the key, as if the user had pressed it; the system lowers
// its master volume one step per press. Nothing tells whether the presses arrived. Any thread may call.
class KeybdVolumeKeys final : public VolumeKeys {
public:
    void press_volume_down(std::uint32_t presses) override;
};

} // namespace velmora
