#pragma once

// The default render endpoint's master volume through Core Audio (IMMDeviceEnumerator, IAudioEndpointVolume).

#include "platform/system_volume.h"

#include <cstdint>

namespace velmora {

// Each call finds the default output for the console role anew, so a change of the default device (headphones
// plugged in) is followed at once, and holds no COM object between calls. Any thread may call, at any time
// and at the same time: a call joins the multithreaded apartment for its own duration and leaves the calling
// thread's COM state as it found it (a thread already in a single-threaded apartment is served from there).
// A change is made with a null event context, as any program's; nothing presses keys.
class EndpointVolume final : public SystemVolume {
public:
    // The endpoint's master level in percent, rounded; "no audio output device" when there is no default
    // output.
    Result<std::uint32_t> read_level() override;
    // Sets the master level (values above 100 are set as 100); the endpoint keeps its balance between the
    // channels.
    Status set_level(std::uint32_t percent) override;
};

// Core Audio's scalar level (0.0 to 1.0) in percent, rounded to the nearest; values outside the range are
// taken as its nearest end.
std::uint32_t percent_from_scalar(float scalar);
// A percent level (values above 100 taken as 100) as Core Audio's scalar level.
float scalar_from_percent(std::uint32_t percent);

} // namespace velmora
