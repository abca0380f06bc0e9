#pragma once

// The user's input as the timer sees it: seconds since the last key press or pointer event, and presses of
// the volume-down media key.

#include <cstdint>
#include <optional>

namespace velmora {

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // Whole seconds since the last input, or nothing when the system cannot tell.
    virtual std::optional<std::uint64_t> idle_seconds() = 0;
};

class VolumeKeys {
public:
    virtual ~VolumeKeys() = default;
    // Sends `presses` presses (down and up) of the volume-down media key, one after another.
    virtual void press_volume_down(std::uint32_t presses) = 0;
};

// Windows form: (GetTickCount() - last input tick) / 1000 in unsigned 32-bit arithmetic, so a wrap of the
// tick counter between the two readings still gives the right difference.
constexpr std::uint64_t idle_seconds_from_ticks(std::uint32_t now_ticks, std::uint32_t last_input_ticks) {
    return static_cast<std::uint32_t>(now_ticks - last_input_ticks) / 1000u;
}

} // namespace velmora
