#pragma once

// The system clock and the local time zone (GetTimeZoneInformationForYear, SystemTimeToTzSpecificLocalTime).

#include "platform/clock.h"

#include <optional>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {

class SystemClock final : public Clock {
public:
    Instant now() const override;
};

// The zone set in Windows, read afresh at every call, so a change of the zone in the system's settings counts
// from the next call on. Its rules for the year of the instant apply, so offsets of other years follow the
// rules of their own year where Windows knows them. Instants outside the years 1601 to 30827, which Windows
// cannot write as a date, and a zone that cannot be read, give the offset 0 (UTC).
class SystemTimeZone final : public TimeZone {
public:
    SystemTimeZone() = default;
    // A zone of fixed rules instead of the system's (tests).
    explicit SystemTimeZone(const TIME_ZONE_INFORMATION& zone) : m_zone(zone) {}

    std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const override;

private:
    std::optional<TIME_ZONE_INFORMATION> m_zone;
};

} // namespace velmora
