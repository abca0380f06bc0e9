#pragma once

// The moment a clock-time timer ends, and the arithmetic on local date-times that every timer operation
// shares. Seconds and moments beyond the range of an Instant are refused with a text, never wrapped.

#include "core/local_time.h"
#include "core/result.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

inline constexpr std::string_view invalid_time_format_text =
    "Invalid time format. Expected 'HH:MM' or ISO format";
inline constexpr std::string_view invalid_local_datetime_text = "Invalid local datetime";
// Returned instead of wrapping when a length or a moment lies beyond what a date-time can hold (about the
// year 2262).
inline constexpr std::string_view out_of_range_text =
    "The timer's end would lie beyond the supported date range";

struct ComputedTarget {
    LocalDateTime target;
    // Whole seconds from now to the target, the fraction dropped; 0 when the target is not in the future.
    std::uint64_t seconds = 0;
    // The text named one moment (RFC 3339) rather than a time of day: such a timer has no next occurrence.
    bool absolute = false;
};

// `text` is either an RFC 3339 date-time with offset (the target is that moment, even when it has passed) or
// a 24-hour "H:MM"/"HH:MM" time of day (today at that time with 0 seconds, or exactly 86,400 seconds later
// when that is not after now, or, in the last hour of a day the clocks go back, where one day later can still
// have passed, the clock time on the next calendar day). A time of day's target is always after now. A time
// of day that is skipped or repeated in `zone` today is refused with invalid_local_datetime_text.
Result<ComputedTarget> compute_target(std::string_view text, const LocalDateTime& now, const TimeZone& zone);

// `base` plus `seconds`, keeping its sub-second part, with the offset in force at the new instant; nothing
// when the result lies beyond the range of an Instant.
std::optional<LocalDateTime> add_seconds(const LocalDateTime& base, std::uint64_t seconds,
                                         const TimeZone& zone);

// Whole seconds from `now` to `target`, the fraction dropped; 0 when `target` is not later than `now`.
std::uint64_t whole_seconds_until(const LocalDateTime& target, const LocalDateTime& now);

} // namespace velmora
