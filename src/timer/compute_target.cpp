#include "timer/compute_target.h"

#include "core/date_text.h"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace velmora {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
constexpr std::uint64_t seconds_per_day = 86'400;

// The same bound the RFC 3339 reader applies, so that every moment the timer arithmetic produces can be
// written to the saved file and read back.
constexpr std::int64_t max_instant_seconds =
    std::numeric_limits<std::int64_t>::max() / nanoseconds_per_second - 1;

// Whole seconds since the epoch (rounded towards the past) and the non-negative nanoseconds after them.
struct SplitInstant {
    std::int64_t whole;
    std::int64_t nanosecond;
};

SplitInstant split(Instant instant) {
    auto whole = floor<seconds>(instant);
    return {whole.time_since_epoch().count(), (instant - whole).count()};
}

} // namespace

std::optional<LocalDateTime> add_seconds(const LocalDateTime& base, std::uint64_t seconds_to_add,
                                         const TimeZone& zone) {
    SplitInstant start = split(base.instant);
    if (start.whole > max_instant_seconds)
        return std::nullopt;
    // Compared in unsigned arithmetic: the room left is never negative here and may exceed INT64_MAX when the
    // base lies before the epoch.
    auto room = static_cast<std::uint64_t>(max_instant_seconds - start.whole);
    if (seconds_to_add > room)
        return std::nullopt;
    std::int64_t whole = start.whole + static_cast<std::int64_t>(seconds_to_add);
    Instant instant{std::chrono::nanoseconds{whole * nanoseconds_per_second + start.nanosecond}};
    return to_local(instant, zone);
}

std::uint64_t whole_seconds_until(const LocalDateTime& target, const LocalDateTime& now) {
    // Worked on whole seconds and nanoseconds apart, so that two moments centuries apart cannot overflow the
    // nanosecond count of their difference.
    SplitInstant to = split(target.instant);
    SplitInstant from = split(now.instant);
    std::int64_t difference = to.whole - from.whole;
    if (to.nanosecond < from.nanosecond)
        --difference;
    return difference > 0 ? static_cast<std::uint64_t>(difference) : 0;
}

Result<ComputedTarget> compute_target(std::string_view text, const LocalDateTime& now, const TimeZone& zone) {
    if (std::optional<LocalDateTime> moment = parse_rfc3339(text)) {
        LocalDateTime target = to_local(moment->instant, zone);
        return ComputedTarget{target, whole_seconds_until(target, now), true};
    }

    // The timer reads its clock time by the same "%H:%M" rule as a task's time of day.
    std::optional<TimeOfDay> time_of_day = parse_hh_mm(text);
    if (!time_of_day)
        return make_error(std::string(invalid_time_format_text));

    CivilTime wall = civil_time(now);
    wall.hour = time_of_day->hour;
    wall.minute = time_of_day->minute;
    wall.second = 0;
    wall.nanosecond = 0;
    std::vector<Instant> instants = resolve_local(wall, zone);
    if (instants.size() != 1)
        return make_error(std::string(invalid_local_datetime_text));

    LocalDateTime target = to_local(instants.front(), zone);
    if (target.instant <= now.instant) {
        // Exactly one day later, not the same wall time tomorrow: across a daylight-saving change the clock
        // time moves with the offset.
        std::optional<LocalDateTime> next_day = add_seconds(target, seconds_per_day, zone);
        if (!next_day)
            return make_error(std::string(out_of_range_text));
        target = *next_day;
    }
    if (target.instant <= now.instant) {
        // In the last hour of a day the clocks go back, which lasts 25 hours, one day later can still lie in
        // the past ("00:15" read at 23:30 gives 23:15 of the same day) and a timer set for it would end at
        // once. The next occurrence is then the clock time on the next calendar day, minutes away.
        const std::chrono::sys_days today{std::chrono::year{wall.year} / std::chrono::month{wall.month} /
                                          std::chrono::day{wall.day}};
        const std::chrono::year_month_day tomorrow{today + std::chrono::days{1}};
        wall.year = static_cast<int>(tomorrow.year());
        wall.month = static_cast<unsigned>(tomorrow.month());
        wall.day = static_cast<unsigned>(tomorrow.day());
        std::vector<Instant> next = resolve_local(wall, zone);
        if (next.size() != 1 || next.front() <= now.instant)
            return make_error(std::string(invalid_local_datetime_text));
        target = to_local(next.front(), zone);
    }
    return ComputedTarget{target, whole_seconds_until(target, now), false};
}

} // namespace velmora
