#pragma once

// Local date-times: an instant with nanosecond precision together with the local offset in force at it,
// and the fixed text forms the program writes (never through the user's locale).

#include "platform/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct LocalDateTime {
    Instant instant;
    std::chrono::seconds offset{0};

    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Calendar fields of a local date-time (proleptic Gregorian).
struct CivilTime {
    int year = 1970;
    unsigned month = 1; // 1..12
    unsigned day = 1;   // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    std::uint32_t nanosecond = 0;
    unsigned weekday = 4; // 0 = Sunday .. 6 = Saturday

    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

LocalDateTime to_local(Instant instant, const TimeZone& zone);
LocalDateTime local_now(const Clock& clock, const TimeZone& zone);
CivilTime civil_time(const LocalDateTime& time);

// Every instant whose local time in `zone` is the given wall-clock time (seconds and nanoseconds taken from
// `wall`): none for a time skipped by a daylight-saving change, two for a repeated one.
std::vector<Instant> resolve_local(const CivilTime& wall, const TimeZone& zone);

// RFC 3339: 2025-03-01T22:30:00+03:00; a fraction of 3, 6 or 9 digits only when the nanoseconds are not
// zero; the offset always as +hh:mm or -hh:mm, never "Z".
std::string format_rfc3339(const LocalDateTime& time);
// Reads an RFC 3339 date-time with offset ("Z" or ±hh:mm); the separator may be T, t or a space. The result
// keeps the text's own offset.
std::optional<LocalDateTime> parse_rfc3339(std::string_view text);

// "%I:%M %p": 09:05 PM, 12:30 AM.
std::string format_clock_12h(const LocalDateTime& time);
// "%H:%M", "%Y-%m-%d", "%d/%m/%Y", "%m/%d/%Y".
std::string format_hh_mm(const CivilTime& time);
std::string format_ymd(const CivilTime& time);
std::string format_dmy(const CivilTime& time);
std::string format_mdy(const CivilTime& time);

} // namespace velmora
