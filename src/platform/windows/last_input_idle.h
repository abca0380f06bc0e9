#pragma once

// Idle time from GetLastInputInfo and GetTickCount.

#include "platform/input.h"

#include <cstdint>
#include <optional>

namespace velmora {

// Whole seconds since the last keyboard or mouse input of the session, from the tick of that input and the
// tick count now, with the wrap-safe arithmetic of idle_seconds_from_ticks. Any thread may ask.
class LastInputIdleSource final : public IdleSource {
public:
    // Nothing when GetLastInputInfo fails.
    std::optional<std::uint64_t> idle_seconds() override;
};

} // namespace velmora
