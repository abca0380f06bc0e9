#include "core/local_time.h"

#include <algorithm>
#include <array>
#include <limits>

namespace velmora {

namespace {

using std::chrono::days;
using std::chrono::floor;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
constexpr std::int64_t seconds_per_day = 86'400;

// The largest whole number of seconds (either side of the epoch) that still leaves room for a full second of
// nanoseconds in an Instant. Readers reject anything beyond it instead of overflowing.
constexpr std::int64_t max_instant_seconds =
    std::numeric_limits<std::int64_t>::max() / nanoseconds_per_second - 1;

bool in_instant_range(std::int64_t whole_seconds) {
    return whole_seconds >= -max_instant_seconds && whole_seconds <= max_instant_seconds;
}

Instant make_instant(std::int64_t whole_seconds, std::uint32_t nanosecond) {
    return Instant{std::chrono::nanoseconds{whole_seconds * nanoseconds_per_second + nanosecond}};
}

// Days since 1970-01-01 of a valid proleptic Gregorian date; empty for an invalid date or a year outside the
// calendar types' range.
std::optional<std::int64_t> days_since_epoch(int year, unsigned month, unsigned day) {
    if (year < static_cast<int>(std::chrono::year::min()) ||
        year > static_cast<int>(std::chrono::year::max()))
        return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                     std::chrono::day{day}};
    if (!date.ok())
        return std::nullopt;
    return sys_days{date}.time_since_epoch().count();
}

// Seconds since the epoch of a wall-clock time read as if it were UTC, or empty when the fields do not name
// a valid date and time of day.
std::optional<std::int64_t> wall_seconds(const CivilTime& wall) {
    if (wall.hour > 23 || wall.minute > 59 || wall.second > 59 || wall.nanosecond >= nanoseconds_per_second)
        return std::nullopt;
    auto day_count = days_since_epoch(wall.year, wall.month, wall.day);
    if (!day_count)
        return std::nullopt;
    return *day_count * seconds_per_day + wall.hour * 3600 + wall.minute * 60 + wall.second;
}

void append_padded(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

std::string padded(std::int64_t value, int width) {
    std::string out;
    append_padded(out, value, width);
    return out;
}

// A cursor over an RFC 3339 text; every reader consumes only on success.
class Rfc3339Reader {
public:
    explicit Rfc3339Reader(std::string_view text) : m_text(text) {}

    std::optional<unsigned> digits(std::size_t count) {
        if (m_text.size() - m_pos < count)
            return std::nullopt;
        unsigned value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = m_text[m_pos + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        m_pos += count;
        return value;
    }

    bool accept(std::string_view choices) {
        if (m_pos < m_text.size() && choices.find(m_text[m_pos]) != std::string_view::npos) {
            ++m_pos;
            return true;
        }
        return false;
    }

    std::optional<char> take(std::string_view choices) {
        if (m_pos < m_text.size() && choices.find(m_text[m_pos]) != std::string_view::npos)
            return m_text[m_pos++];
        return std::nullopt;
    }

    // One to nine fraction digits, scaled to nanoseconds.
    std::optional<std::uint32_t> fraction() {
        std::uint32_t value = 0;
        std::size_t count = 0;
        while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            if (++count > 9)
                return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(m_text[m_pos] - '0');
            ++m_pos;
        }
        if (count == 0)
            return std::nullopt;
        for (; count < 9; ++count)
            value *= 10;
        return value;
    }

    bool at_end() const { return m_pos == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

LocalDateTime to_local(Instant instant, const TimeZone& zone) {
    return LocalDateTime{instant, zone.offset_at(floor<seconds>(instant))};
}

LocalDateTime local_now(const Clock& clock, const TimeZone& zone) {
    return to_local(clock.now(), zone);
}

CivilTime civil_time(const LocalDateTime& time) {
    // Whole seconds are split off first (rounding towards the past) so that times before the epoch keep a
    // non-negative sub-second part, and the offset is added in seconds, where it cannot overflow.
    sys_seconds whole = floor<seconds>(time.instant);
    auto nanosecond = (time.instant - whole).count();
    sys_seconds local = whole + time.offset;
    sys_days day = floor<days>(local);
    std::chrono::year_month_day date{day};
    std::chrono::hh_mm_ss clock{local - day};

    CivilTime civil;
    civil.year = static_cast<int>(date.year());
    civil.month = static_cast<unsigned>(date.month());
    civil.day = static_cast<unsigned>(date.day());
    civil.hour = static_cast<unsigned>(clock.hours().count());
    civil.minute = static_cast<unsigned>(clock.minutes().count());
    civil.second = static_cast<unsigned>(clock.seconds().count());
    civil.nanosecond = static_cast<std::uint32_t>(nanosecond);
    civil.weekday = std::chrono::weekday{day}.c_encoding();
    return civil;
}

std::vector<Instant> resolve_local(const CivilTime& wall, const TimeZone& zone) {
    auto local = wall_seconds(wall);
    if (!local)
        return {};
    // Every offset that can apply to this wall time is in force somewhere within a day of it, so the offsets
    // a day before, at and a day after the wall time (read as UTC) cover both sides of any change. Each
    // candidate counts only if the zone confirms its offset at the candidate instant.
    std::array<std::int64_t, 3> probes{*local - seconds_per_day, *local, *local + seconds_per_day};
    std::vector<Instant> instants;
    for (std::int64_t probe : probes) {
        if (!in_instant_range(probe))
            continue;
        std::int64_t offset = zone.offset_at(sys_seconds{seconds{probe}}).count();
        std::int64_t candidate = *local - offset;
        if (!in_instant_range(candidate))
            continue;
        if (zone.offset_at(sys_seconds{seconds{candidate}}).count() != offset)
            continue;
        instants.push_back(make_instant(candidate, wall.nanosecond));
    }
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    return instants;
}

std::string format_rfc3339(const LocalDateTime& time) {
    // An RFC 3339 offset has no seconds. Offsets with seconds (local mean time before standard zones) are
    // written cut to whole minutes, and the wall time is computed with that same offset, so the text still
    // names exactly the stored instant.
    auto offset = std::chrono::duration_cast<std::chrono::minutes>(time.offset);
    CivilTime civil = civil_time(LocalDateTime{time.instant, offset});

    std::string text = format_ymd(civil);
    text += 'T';
    append_padded(text, civil.hour, 2);
    text += ':';
    append_padded(text, civil.minute, 2);
    text += ':';
    append_padded(text, civil.second, 2);
    if (civil.nanosecond != 0) {
        text += '.';
        if (civil.nanosecond % 1'000'000 == 0)
            append_padded(text, civil.nanosecond / 1'000'000, 3);
        else if (civil.nanosecond % 1'000 == 0)
            append_padded(text, civil.nanosecond / 1'000, 6);
        else
            append_padded(text, civil.nanosecond, 9);
    }
    auto offset_minutes = offset.count();
    text += offset_minutes < 0 ? '-' : '+';
    if (offset_minutes < 0)
        offset_minutes = -offset_minutes;
    append_padded(text, offset_minutes / 60, 2);
    text += ':';
    append_padded(text, offset_minutes % 60, 2);
    return text;
}

std::optional<LocalDateTime> parse_rfc3339(std::string_view text) {
    Rfc3339Reader reader(text);
    CivilTime wall;

    auto year = reader.digits(4);
    if (!year || !reader.accept("-"))
        return std::nullopt;
    auto month = reader.digits(2);
    if (!month || !reader.accept("-"))
        return std::nullopt;
    auto day = reader.digits(2);
    if (!day || !reader.accept("Tt "))
        return std::nullopt;
    auto hour = reader.digits(2);
    if (!hour || !reader.accept(":"))
        return std::nullopt;
    auto minute = reader.digits(2);
    if (!minute || !reader.accept(":"))
        return std::nullopt;
    auto second = reader.digits(2);
    if (!second)
        return std::nullopt;
    wall.year = static_cast<int>(*year);
    wall.month = *month;
    wall.day = *day;
    wall.hour = *hour;
    wall.minute = *minute;
    wall.second = *second;
    if (reader.accept(".")) {
        auto nanosecond = reader.fraction();
        if (!nanosecond)
            return std::nullopt;
        wall.nanosecond = *nanosecond;
    }

    std::int64_t offset_seconds = 0;
    if (!reader.accept("Zz")) {
        auto sign = reader.take("+-");
        if (!sign)
            return std::nullopt;
        auto offset_hours = reader.digits(2);
        if (!offset_hours || *offset_hours > 23 || !reader.accept(":"))
            return std::nullopt;
        auto offset_minutes = reader.digits(2);
        if (!offset_minutes || *offset_minutes > 59)
            return std::nullopt;
        offset_seconds = (*offset_hours * 60 + *offset_minutes) * 60;
        if (*sign == '-')
            offset_seconds = -offset_seconds;
    }
    if (!reader.at_end())
        return std::nullopt;

    auto local = wall_seconds(wall);
    if (!local)
        return std::nullopt;
    std::int64_t utc = *local - offset_seconds;
    if (!in_instant_range(utc))
        return std::nullopt;
    return LocalDateTime{make_instant(utc, wall.nanosecond), seconds{offset_seconds}};
}

std::string format_clock_12h(const LocalDateTime& time) {
    CivilTime civil = civil_time(time);
    unsigned hour = civil.hour % 12 == 0 ? 12 : civil.hour % 12;
    std::string text = padded(hour, 2);
    text += ':';
    append_padded(text, civil.minute, 2);
    text += civil.hour < 12 ? " AM" : " PM";
    return text;
}

std::string format_hh_mm(const CivilTime& time) {
    return padded(time.hour, 2) + ':' + padded(time.minute, 2);
}

std::string format_ymd(const CivilTime& time) {
    return padded(time.year, 4) + '-' + padded(time.month, 2) + '-' + padded(time.day, 2);
}

std::string format_dmy(const CivilTime& time) {
    return padded(time.day, 2) + '/' + padded(time.month, 2) + '/' + padded(time.year, 4);
}

std::string format_mdy(const CivilTime& time) {
    return padded(time.month, 2) + '/' + padded(time.day, 2) + '/' + padded(time.year, 4);
}

} // namespace velmora
