// The system clock and the local time zone (GetTimeZoneInformationForYear, SystemTimeToTzSpecificLocalTime).

#include "platform/windows/system_clock.h"

#include <cstdint>

namespace velmora {

namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC.
constexpr std::int64_t k_ticks_per_second = 10'000'000;
constexpr std::int64_t k_seconds_from_1601_to_1970 = 11'644'473'600;
// SYSTEMTIME ends with the year 30827.
constexpr std::int64_t k_last_second = 922'314'988'800; // 30828-01-01 00:00:00 UTC, in seconds from 1601

FILETIME file_time(std::int64_t seconds_from_1601) {
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<std::uint64_t>(seconds_from_1601 * k_ticks_per_second);
    return FILETIME{ticks.LowPart, ticks.HighPart};
}

std::int64_t ticks_of(const FILETIME& time) {
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return static_cast<std::int64_t>(ticks.QuadPart);
}

} // namespace

Instant SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::chrono::seconds SystemTimeZone::offset_at(std::chrono::sys_seconds instant) const {
    const std::int64_t seconds =
        static_cast<std::int64_t>(instant.time_since_epoch().count()) + k_seconds_from_1601_to_1970;
    if (seconds < 0 || seconds >= k_last_second)
        return std::chrono::seconds{0};

    const FILETIME utc = file_time(seconds);
    SYSTEMTIME utc_time;
    if (!FileTimeToSystemTime(&utc, &utc_time))
        return std::chrono::seconds{0};
    // The rules of the instant's own year (Windows keeps dated rules for zones whose rules changed).
    TIME_ZONE_INFORMATION zone{};
    if (m_zone)
        zone = *m_zone;
    else if (!GetTimeZoneInformationForYear(utc_time.wYear, nullptr, &zone))
        return std::chrono::seconds{0};

    SYSTEMTIME local_time;
    FILETIME local;
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc_time, &local_time) ||
        !SystemTimeToFileTime(&local_time, &local))
        return std::chrono::seconds{0};
    return std::chrono::seconds{(ticks_of(local) - ticks_of(utc)) / k_ticks_per_second};
}

} // namespace velmora
