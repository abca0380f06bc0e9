#pragma once

// The default sound output's master volume, read and set through the sound system (PulseAudio or PipeWire
// through libpulse on Linux; the Core Audio endpoint volume on Windows). A change made here is no one's
// input: it neither resets the idle time nor ends Smart Screen Off, unlike a synthetic key press.

#include "core/result.h"

#include <cstdint>

namespace velmora {

class SystemVolume {
public:
    virtual ~SystemVolume() = default;
    // The level in percent, 0 to 100 (the loudest channel), or why the sound system cannot tell.
    virtual Result<std::uint32_t> read_level() = 0;
    // Sets the level in percent in one change, keeping the balance between the channels.
    virtual Status set_level(std::uint32_t percent) = 0;
};

// Where no sound system can be reached at all.
class NoSystemVolume final : public SystemVolume {
public:
    Result<std::uint32_t> read_level() override { return make_error("no sound system is available"); }
    Status set_level(std::uint32_t) override { return make_error("no sound system is available"); }
};

} // namespace velmora
