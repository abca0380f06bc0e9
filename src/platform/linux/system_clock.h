#pragma once

// The system clock and the local time zone (TZ and the tz database, through localtime_r).

#include "platform/clock.h"

namespace velmora {

class SystemClock final : public Clock {
public:
    Instant now() const override;
};

class SystemTimeZone final : public TimeZone {
public:
    std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const override;
};

} // namespace velmora
