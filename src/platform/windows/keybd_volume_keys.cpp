// The volume-down media key (VK_VOLUME_DOWN) pressed through keybd_event.

#include "platform/windows/keybd_volume_keys.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {

namespace {

constexpr BYTE volume_down_key = 0xAE; // VK_VOLUME_DOWN

} // namespace

void KeybdVolumeKeys::press_volume_down(std::uint32_t presses) {
    for (std::uint32_t press = 0; press < presses; ++press) {
        keybd_event(volume_down_key, 0, 0, 0);
        keybd_event(volume_down_key, 0, KEYEVENTF_KEYUP, 0);
    }
}

} // namespace velmora
