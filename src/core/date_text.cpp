/*
 * Turns short date and time-of-day texts into values by moving a position over the text from left
 * to right. Each parser owns that position and passes it by reference to the digit and separator
 * helpers, which advance it only past what they accept, so the reads must follow the order of the
 * text. Dates then pass through one shared calendar check that also supplies the weekday, while
 * the time parser checks its ranges itself. The parsers do not skip blanks.
 */
#include "core/date_text.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace velmora {

namespace {

char lower_ascii_char(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Between `min_count` and `max_count` ASCII digits at `text[pos]`, advancing `pos` past them; nothing, and
// `pos` unchanged, when fewer are there. At most four digits are ever asked for, so the value cannot wrap.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& pos, std::size_t min_count,
                                    std::size_t max_count) {
    std::size_t count = 0;
    unsigned value = 0;
    // Stops at max_count even if more digits follow; the extra digit then fails the caller's next
    // check. In "123:00" the hour reads as 12 and the '3' is not the expected colon.
    while (count < max_count && pos + count < text.size() && text[pos + count] >= '0' &&
           text[pos + count] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[pos + count] - '0');
        ++count;
    }
    if (count < min_count)
        return std::nullopt;
    pos += count;
    return value;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected)
        return false;
    ++pos;
    return true;
}

CivilTime midnight_of(std::chrono::year_month_day date) {
    CivilTime civil;
    civil.year = static_cast<int>(date.year());
    civil.month = static_cast<unsigned>(date.month());
    civil.day = static_cast<unsigned>(date.day());
    // The weekday comes from the day count, with Sunday as 0; the time fields keep their zero
    // defaults, which makes the result midnight.
    civil.weekday = std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding();
    return civil;
}

std::optional<CivilTime> make_date(unsigned year, unsigned month, unsigned day) {
    std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                                     std::chrono::day{day}};
    // Must come before the conversion to sys_days, which would carry 2025-02-30 over into March
    // instead of failing.
    if (!date.ok())
        return std::nullopt;
    return midnight_of(date);
}

} // namespace

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trim_ascii_space(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), lower_ascii_char);
    return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so a text never equals its own prefix.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower_ascii_char(x) == lower_ascii_char(y); });
}

std::optional<TimeOfDay> parse_hh_mm(std::string_view text) {
    std::size_t pos = 0;
    auto hour = read_digits(text, pos, 1, 2);
    if (!hour || *hour > 23 || !read_char(text, pos, ':'))
        return std::nullopt;
    auto minute = read_digits(text, pos, 1, 2);
    // Leftover characters are refused here: "9:5" gives 9 and 5, but "9:051" stops with the '1'
    // unread.
    if (!minute || *minute > 59 || pos != text.size())
        return std::nullopt;
    return TimeOfDay{*hour, *minute};
}

std::optional<CivilTime> parse_ymd(std::string_view text) {
    std::size_t pos = 0;
    auto year = read_digits(text, pos, 4, 4);
    if (!year || !read_char(text, pos, '-'))
        return std::nullopt;
    auto month = read_digits(text, pos, 1, 2);
    if (!month || !read_char(text, pos, '-'))
        return std::nullopt;
    auto day = read_digits(text, pos, 1, 2);
    if (!day || pos != text.size())
        return std::nullopt;
    return make_date(*year, *month, *day);
}

std::optional<CivilTime> parse_dmy(std::string_view text) {
    std::size_t pos = 0;
    auto day = read_digits(text, pos, 1, 2);
    if (!day || !read_char(text, pos, '/'))
        return std::nullopt;
    auto month = read_digits(text, pos, 1, 2);
    if (!month || !read_char(text, pos, '/'))
        return std::nullopt;
    auto year = read_digits(text, pos, 4, 4);
    if (!year || pos != text.size())
        return std::nullopt;
    return make_date(*year, *month, *day);
}

CivilTime following_day(const CivilTime& date) {
    std::chrono::year_month_day day{std::chrono::year{date.year}, std::chrono::month{date.month},
                                    std::chrono::day{date.day}};
    // Adding to the day count carries across months and years: 2025-12-31 becomes 2026-01-01, and
    // 2024-02-28 becomes 2024-02-29.
    return midnight_of(std::chrono::year_month_day{std::chrono::sys_days{day} + std::chrono::days{1}});
}

} // namespace velmora
