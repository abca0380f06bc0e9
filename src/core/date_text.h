#pragma once

// Readers of the fixed date and time-of-day texts that tasks and timers are given ("%H:%M", "%Y-%m-%d",
// "%d/%m/%Y"), and the ASCII text helpers that go with them. Every reader is strict: the whole text must be
// the form, with nothing before or after it, and it never depends on the user's locale.

#include "core/local_time.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Space, tab, line feed, vertical tab, form feed and carriage return; no other character counts as blank.
bool is_ascii_space(char c);
// `text` without the ASCII whitespace at either end.
std::string_view trim_ascii_space(std::string_view text);
// `text` with A-Z turned into a-z; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// Whether the two texts are equal once A-Z are read as a-z.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

struct TimeOfDay {
    unsigned hour = 0;   // 0..23
    unsigned minute = 0; // 0..59

    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// "%H:%M": an hour of 0 to 23 and a minute of 0 to 59, one or two ASCII digits each, joined by a colon.
std::optional<TimeOfDay> parse_hh_mm(std::string_view text);

// The dates below come back as midnight of that day, with its weekday; nothing when the text is not the form
// or the numbers name no calendar date (2025-02-30). Month and day take one or two digits, the year exactly
// four.
// "%Y-%m-%d": 2025-03-07, 2025-3-7.
std::optional<CivilTime> parse_ymd(std::string_view text);
// "%d/%m/%Y": 07/03/2025, 7/3/2025.
std::optional<CivilTime> parse_dmy(std::string_view text);

// Midnight of the calendar day after `date`'s day, with its weekday; only the date fields of `date` count.
CivilTime following_day(const CivilTime& date);

} // namespace velmora
