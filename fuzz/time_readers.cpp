// The time texts of tasks and timers: "%H:%M", the two date forms, RFC 3339 date-times, and the clock-time
// timer's end computed from such a text in a fixed zone and across both daylight-saving changes. Every text
// that reads must read back the same from the text the program writes for it.

#include "core/date_text.h"
#include "core/local_time.h"
#include "fuzz_support.h"
#include "tasks/scheduler/schedule_rules.h"
#include "timer/compute_target.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace velmora;

namespace {

// The weekday counts although neither date form spells it, so both reads must derive the same one;
// the clock fields are left out because a date text cannot carry them.
bool same_date(const CivilTime& a, const CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each reader below gets the whole input, and a text it refuses is simply skipped, not treated
    // as a fault.
    const std::string_view text = fuzzing::input_text(data, size);

    if (std::optional<TimeOfDay> time = parse_hh_mm(text)) {
        fuzzing::require(time->hour < 24 && time->minute < 60, "a time of day is within the day");
        CivilTime civil;
        civil.hour = time->hour;
        civil.minute = time->minute;
        // Values are compared, not texts, so a spelling that the writer would not produce itself
        // still passes if it means the same time.
        fuzzing::require(parse_hh_mm(format_hh_mm(civil)) == time, "a written time of day reads back");
    }
    if (std::optional<CivilTime> date = parse_ymd(text)) {
        std::optional<CivilTime> again = parse_ymd(format_ymd(*date));
        fuzzing::require(again && same_date(*again, *date), "a written %Y-%m-%d date reads back");
        // Reading `*again` is valid here because the check above aborts when the second read gave
        // nothing.
        fuzzing::require(same_date(following_day(*date), following_day(*again)),
                         "the next day is one day on");
    }
    if (std::optional<CivilTime> date = parse_dmy(text)) {
        std::optional<CivilTime> again = parse_dmy(format_dmy(*date));
        fuzzing::require(again && same_date(*again, *date), "a written %d/%m/%Y date reads back");
    }
    // Declared outside the `if` because the loop below also needs to know whether the text named a
    // moment.
    std::optional<LocalDateTime> moment = parse_rfc3339(text);
    if (moment) {
        std::optional<LocalDateTime> again = parse_rfc3339(format_rfc3339(*moment));
        fuzzing::require(again && *again == *moment, "a written RFC 3339 date-time reads back");
        static_cast<void>(format_clock_12h(*moment));
    }

    for (const auto& setting : fuzzing::clock_settings()) {
        const LocalDateTime now = to_local(setting.now, setting.zone);
        Result<ComputedTarget> target = compute_target(text, now, setting.zone);
        if (target) {
            fuzzing::require(target->absolute == moment.has_value(), "only a date-time names one moment");
            fuzzing::require(target->seconds == whole_seconds_until(target->target, now),
                             "the seconds left run to the target");
            // The bound is 90,000 seconds: 86,400 for an ordinary day plus 3,600 for the hour
            // gained when the clocks go back, as on 2 November 2025 in New York. A date-time is
            // exempt, since it may lie further ahead.
            if (!target->absolute)
                fuzzing::require(target->target.instant > now.instant && target->seconds <= 86'400 + 3'600,
                                 "a time of day ends within the next day");
            fuzzing::require(parse_rfc3339(format_rfc3339(target->target)).has_value(),
                             "a timer's end can be saved and read back");
            // The seconds left serve as a step to add once more beyond the end; an empty result is
            // accepted, and only a result that lies before the target is a fault.
            std::optional<LocalDateTime> later = add_seconds(target->target, target->seconds, setting.zone);
            if (later)
                fuzzing::require(later->instant >= target->target.instant, "adding seconds never goes back");
        } else {
            fuzzing::require(!target.error().empty(), "a refused time text says why");
        }
        // The one text is passed as both date and time, so at least one of them will hardly be
        // readable, and the day returned must still start at midnight.
        FirstDate first = once_first_date(std::string(text), text, now);
        fuzzing::require(first.date.hour == 0 && first.date.minute == 0 && first.date.second == 0,
                         "a one-off task's first day starts at midnight");
    }
    return 0;
}
