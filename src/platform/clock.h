#pragma once

// Time as the core sees it: the current instant and the local zone's offset at any instant. Core code never
// reads the system clock or TZ itself; tests set both.

#include <chrono>

namespace velmora {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class TimeZone {
public:
    virtual ~TimeZone() = default;
    // Offset of local time from UTC (local = UTC + offset) in force at the given instant.
    virtual std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const = 0;
};

} // namespace velmora
