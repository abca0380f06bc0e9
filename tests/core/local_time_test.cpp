/*
 * Checks the conversions between instants, local times and their texts. An instant and an offset
 * form a LocalDateTime, which is written and parsed as RFC 3339, split into calendar fields by
 * civil_time, or shown on a 12-hour clock. resolve_local goes the other way, from wall-clock
 * fields and a zone to the instants that showed them, and may find none, one or two. The zone
 * tests use a fake clock, a fixed offset and New York's 2025 changes, so results do not depend on
 * the machine's time or zone.
 */
#include "core/local_time.h"
#include "fakes/fake_clock.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FixedOffsetZone;
using testing::new_york_2025_zone;
using testing::utc_instant;

// Nothing is checked here, so tests can build impossible times such as month 13. The weekday keeps
// its default, and a test that compares whole CivilTime values has to set it first.
CivilTime wall(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second = 0,
               std::uint32_t nanosecond = 0) {
    CivilTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    time.hour = hour;
    time.minute = minute;
    time.second = second;
    time.nanosecond = nanosecond;
    return time;
}

struct Rfc3339Case {
    const char* name;
    Instant instant;
    std::chrono::seconds offset;
    std::string text;
};

// Writing and reading are tested against this one table, so the two directions cannot drift apart.
// The static is built on the first call and shared by reference afterwards.
const std::vector<Rfc3339Case>& rfc3339_cases() {
    // The fraction has 0, 3, 6 or 9 digits, the shortest of these that holds the value exactly:
    // 1,500,000 ns becomes .001500 and 100 ns becomes .000000100. An offset of minus 30 minutes
    // must keep its sign although its hour is zero, giving -00:30. The last row lies half a second
    // before the epoch, where rounding the negative count toward zero would give the wrong second.
    static const std::vector<Rfc3339Case> cases{
        {"whole seconds", utc_instant(2025, 3, 1, 19, 30), 3h, "2025-03-01T22:30:00+03:00"},
        {"milliseconds", utc_instant(2025, 3, 1, 19, 30, 0, 250'000'000), 3h,
         "2025-03-01T22:30:00.250+03:00"},
        {"microseconds", utc_instant(2025, 3, 1, 19, 30, 0, 1'500'000), 3h,
         "2025-03-01T22:30:00.001500+03:00"},
        {"nanoseconds", utc_instant(2025, 3, 1, 19, 30, 0, 100), 3h, "2025-03-01T22:30:00.000000100+03:00"},
        {"all nine digits", utc_instant(2025, 3, 1, 19, 30, 0, 123'456'789), 3h,
         "2025-03-01T22:30:00.123456789+03:00"},
        {"zero offset", utc_instant(2025, 3, 1, 19, 30), 0s, "2025-03-01T19:30:00+00:00"},
        {"negative offset across the year", utc_instant(2025, 1, 1, 3), -5h, "2024-12-31T22:00:00-05:00"},
        {"negative half hour", utc_instant(2025, 1, 1), -3h - 30min, "2024-12-31T20:30:00-03:30"},
        {"negative offset under an hour", utc_instant(2025, 6, 1), -30min, "2025-05-31T23:30:00-00:30"},
        {"quarter hour offset", utc_instant(2024, 12, 31, 18, 15), 5h + 45min, "2025-01-01T00:00:00+05:45"},
        {"into a leap day", utc_instant(2024, 2, 28, 22), 3h, "2024-02-29T01:00:00+03:00"},
        {"before the epoch", utc_instant(1969, 12, 31, 23, 59, 59, 500'000'000), 0s,
         "1969-12-31T23:59:59.500+00:00"},
    };
    return cases;
}

TEST(Rfc3339, WritesTheFixedForm) {
    for (const auto& c : rfc3339_cases())
        EXPECT_EQ(format_rfc3339(LocalDateTime{c.instant, c.offset}), c.text) << c.name;
}

TEST(Rfc3339, ReadsBackWhatItWrites) {
    for (const auto& c : rfc3339_cases()) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(*parsed, (LocalDateTime{c.instant, c.offset})) << c.name;
        // Writing the parsed value again must restore the text exactly, including the number of
        // fraction digits.
        EXPECT_EQ(format_rfc3339(*parsed), c.text) << c.name;
    }
}

// An offset with seconds cannot be written in RFC 3339; the text must still name the same instant.
TEST(Rfc3339, OffsetWithSecondsKeepsTheInstant) {
    // With the full offset the local time would be 07:03:58. The text drops the 2 seconds from the
    // offset and computes the time with -04:56, giving 07:04:00; adding 4:56 to that leads back to
    // 12:00:00 UTC.
    Instant instant = utc_instant(1800, 1, 1, 12);
    std::string text = format_rfc3339(LocalDateTime{instant, -4h - 56min - 2s});
    EXPECT_EQ(text, "1800-01-01T07:04:00-04:56");
    auto parsed = parse_rfc3339(text);
    ASSERT_TRUE(parsed);
    // Only the instant is compared, because the parsed offset can no longer hold the 2 seconds.
    EXPECT_EQ(parsed->instant, instant);
}

TEST(Rfc3339, AcceptsTheAllowedVariants) {
    struct Case {
        const char* text;
        Instant instant;
        std::chrono::seconds offset;
    };
    // Reading is looser than writing: a lower-case t or a space may separate date and time, z may
    // stand for Z, and a fraction may have lengths the writer does not use, such as one or seven
    // digits. The 23:59 offset row carries the instant into the next year: 23:59:59 on 31 December
    // plus 23:59 is 23:58:59 on 1 January.
    const Case cases[] = {
        {"2025-03-01t22:30:00+03:00", utc_instant(2025, 3, 1, 19, 30), 3h},
        {"2025-03-01 22:30:00+03:00", utc_instant(2025, 3, 1, 19, 30), 3h},
        {"2025-03-01T19:30:00Z", utc_instant(2025, 3, 1, 19, 30), 0s},
        {"2025-03-01T19:30:00z", utc_instant(2025, 3, 1, 19, 30), 0s},
        {"2025-03-01T19:30:00-00:00", utc_instant(2025, 3, 1, 19, 30), 0s},
        {"2025-03-01T19:30:00.5Z", utc_instant(2025, 3, 1, 19, 30, 0, 500'000'000), 0s},
        {"2025-03-01T19:30:00.0000001Z", utc_instant(2025, 3, 1, 19, 30, 0, 100), 0s},
        {"2025-03-01T19:30:00.000Z", utc_instant(2025, 3, 1, 19, 30), 0s},
        {"2000-02-29T00:00:00Z", utc_instant(2000, 2, 29), 0s},
        {"2024-02-29T23:59:59+00:00", utc_instant(2024, 2, 29, 23, 59, 59), 0s},
        {"2025-12-31T23:59:59.999999999-23:59", utc_instant(2026, 1, 1, 23, 58, 59, 999'999'999),
         -23h - 59min},
        {"1900-01-01T00:00:00+14:00", utc_instant(1899, 12, 31, 10), 14h},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, (LocalDateTime{c.instant, c.offset})) << c.text;
    }
}

TEST(Rfc3339, RejectsMalformedTexts) {
    // Field widths are fixed, and nothing may come before or after the text. Ten fraction digits
    // are too many, and second 60 and hour 24 are refused instead of being carried over. 2100 is
    // not a leap year, so it has no 29 February.
    const char* texts[] = {
        "",
        "2025-03-01",
        "22:30",
        "2025-03-01T22:30+03:00",
        "2025-03-01T22:30:00",
        "2025-03-01T22:30:00.+03:00",
        "2025-03-01T22:30:00.1234567891+03:00",
        "2025-03-01T22:30:00,5+03:00",
        "2025-03-01X22:30:00+03:00",
        "2025-03-01TT22:30:00+03:00",
        "2025-3-01T22:30:00+03:00",
        "25-03-01T22:30:00+03:00",
        "+2025-03-01T22:30:00+03:00",
        "2025-03-01T2:30:00+03:00",
        "2025-03-01T22:30:00+3:00",
        "2025-03-01T22:30:00+03",
        "2025-03-01T22:30:00+0300",
        "2025-03-01T22:30:00 +03:00",
        "2025-03-01T22:30:00+03:00 ",
        " 2025-03-01T22:30:00+03:00",
        "2025-03-01T22:30:00+03:00x",
        "2025-03-01T22:30:00ZZ",
        "2025-03-01T22:30:00UTC",
        "2025-00-10T00:00:00Z",
        "2025-13-01T00:00:00Z",
        "2025-01-00T00:00:00Z",
        "2025-01-32T00:00:00Z",
        "2025-04-31T00:00:00Z",
        "2025-02-29T00:00:00Z",
        "2100-02-29T00:00:00Z",
        "2025-03-01T24:00:00Z",
        "2025-03-01T23:60:00Z",
        "2025-03-01T23:59:60Z",
        "2025-03-01T22:30:00+24:00",
        "2025-03-01T22:30:00+03:60",
        // Outside the nanosecond instant range (about 1677 to 2262).
        "9999-12-31T23:59:59Z",
        "0001-01-01T00:00:00Z",
        "2262-04-12T00:00:00Z",
    };
    for (const char* text : texts)
        EXPECT_FALSE(parse_rfc3339(text)) << '"' << text << '"';
}

TEST(CivilTime, SplitsLocalTimeIntoFields) {
    struct Case {
        Instant instant;
        std::chrono::seconds offset;
        CivilTime expected;
        unsigned weekday;
    };
    // Weekdays count from 0 for Sunday: 1 January 1970 was a Thursday, hence 4. The weekday
    // belongs to the local date, so 20:00 UTC on 31 December 1969 at +5h already counts as that
    // Thursday. Instants before the epoch must round down to the earlier second and day.
    const Case cases[] = {
        {utc_instant(1970, 1, 1), 0s, wall(1970, 1, 1, 0, 0), 4},
        {utc_instant(1969, 12, 31, 23, 59, 59, 999'999'999), 0s, wall(1969, 12, 31, 23, 59, 59, 999'999'999),
         3},
        {utc_instant(1969, 12, 31, 20), 5h, wall(1970, 1, 1, 1, 0), 4},
        {utc_instant(1970, 1, 1, 2), -5h, wall(1969, 12, 31, 21, 0), 3},
        {utc_instant(2025, 3, 1, 19, 30, 0, 250'000'000), 3h, wall(2025, 3, 1, 22, 30, 0, 250'000'000), 6},
        {utc_instant(2025, 1, 1, 3), -5h, wall(2024, 12, 31, 22, 0), 2},
        {utc_instant(2000, 2, 29, 12, 34, 56), 0s, wall(2000, 2, 29, 12, 34, 56), 2},
        {utc_instant(1900, 3, 1), 0s, wall(1900, 3, 1, 0, 0), 4},
        {utc_instant(2025, 3, 9, 7), -4h, wall(2025, 3, 9, 3, 0), 0},
    };
    for (const auto& c : cases) {
        // The table is const and wall() takes no weekday, so it is filled in on a copy.
        CivilTime expected = c.expected;
        expected.weekday = c.weekday;
        EXPECT_EQ(civil_time(LocalDateTime{c.instant, c.offset}), expected)
            << format_rfc3339({c.instant, c.offset});
    }
}

// Walks day by day across 1900 (not a leap year), 2000 (a leap year) and the epoch: every month has its
// length and the weekday advances by one each day.
TEST(CivilTime, EveryDayFollowsThePreviousOne) {
    // The calendar rule is written out again here, so that the expected dates do not come from the
    // code under test.
    auto days_in_month = [](int year, unsigned month) -> unsigned {
        bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        if (month == 2)
            return leap ? 29 : 28;
        return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
    };
    // Starting at noon with a zero offset keeps every step of 24 hours at noon of the next day.
    CivilTime previous = civil_time(LocalDateTime{utc_instant(1896, 1, 1, 12), 0s});
    ASSERT_EQ(previous, [] {
        CivilTime first = wall(1896, 1, 1, 12, 0);
        first.weekday = 3;
        return first;
    }());
    // Starts on the 2nd because previous already holds the 1st. The last day checked is 31
    // December 2103, so the walk also crosses 2100, another century year without a leap day.
    for (Instant instant = utc_instant(1896, 1, 2, 12); instant < utc_instant(2104, 1, 1); instant += 24h) {
        CivilTime current = civil_time(LocalDateTime{instant, 0s});
        // Copying the previous day also demands that the time of day stays the same.
        CivilTime expected = previous;
        expected.weekday = (previous.weekday + 1) % 7;
        if (previous.day < days_in_month(previous.year, previous.month)) {
            ++expected.day;
        } else {
            expected.day = 1;
            // December wraps round, as 12 % 12 + 1 is 1, and that is the one case in which the
            // year moves on.
            expected.month = previous.month % 12 + 1;
            if (expected.month == 1)
                ++expected.year;
        }
        // ASSERT stops at the first wrong day; a broken calendar could otherwise report tens of
        // thousands of failures.
        ASSERT_EQ(current, expected) << "after " << format_ymd(previous);
        previous = current;
    }
}

TEST(LocalTime, ToLocalAndNowUseTheOffsetInForce) {
    auto zone = new_york_2025_zone();
    FakeClock clock(utc_instant(2025, 7, 1, 12));
    EXPECT_EQ(local_now(clock, zone), (LocalDateTime{utc_instant(2025, 7, 1, 12), -4h}));
    // 150 days after 1 July is 28 November, past the change back to winter time.
    clock.advance(24h * 150);
    EXPECT_EQ(local_now(clock, zone).offset, -5h);
    // The sub-second part of an instant just before a change does not round it into the new offset.
    EXPECT_EQ(to_local(utc_instant(2025, 3, 9, 6, 59, 59, 999'999'999), zone).offset, -5h);
    // The new offset holds from the very instant of the change: 07:00 UTC is 02:00 at -5h, and
    // clocks show 03:00.
    EXPECT_EQ(to_local(utc_instant(2025, 3, 9, 7), zone).offset, -4h);
}

TEST(ResolveLocal, FindsEveryInstantWithTheWallTime) {
    struct Case {
        const char* name;
        CivilTime wall;
        std::vector<Instant> expected;
    };
    // An offset counts only if it is in force at the instant it leads to. For 02:30 on 9 March,
    // -5h gives 07:30 UTC, when -4h already holds, and -4h gives 06:30 UTC, when -5h still holds,
    // so nothing is found. For 01:30 on 2 November, -4h gives 05:30 and -5h gives 06:30 UTC, on
    // either side of the change at 06:00, so both count, earlier first. Impossible fields give an
    // empty list and do not roll over: 29 February 2025 does not become 1 March.
    const Case cases[] = {
        {"summer", wall(2025, 7, 4, 12, 0), {utc_instant(2025, 7, 4, 16)}},
        {"winter", wall(2025, 1, 15, 8, 0), {utc_instant(2025, 1, 15, 13)}},
        {"fraction kept",
         wall(2025, 7, 4, 12, 0, 0, 250'000'000),
         {utc_instant(2025, 7, 4, 16, 0, 0, 250'000'000)}},
        {"skipped", wall(2025, 3, 9, 2, 30), {}},
        {"start of the skipped hour", wall(2025, 3, 9, 2, 0), {}},
        {"last second before the gap", wall(2025, 3, 9, 1, 59, 59), {utc_instant(2025, 3, 9, 6, 59, 59)}},
        {"first second after the gap", wall(2025, 3, 9, 3, 0), {utc_instant(2025, 3, 9, 7)}},
        {"repeated",
         wall(2025, 11, 2, 1, 30),
         {utc_instant(2025, 11, 2, 5, 30), utc_instant(2025, 11, 2, 6, 30)}},
        {"start of the repeated hour",
         wall(2025, 11, 2, 1, 0),
         {utc_instant(2025, 11, 2, 5), utc_instant(2025, 11, 2, 6)}},
        {"before the repeated hour", wall(2025, 11, 2, 0, 59, 59), {utc_instant(2025, 11, 2, 4, 59, 59)}},
        {"after the repeated hour", wall(2025, 11, 2, 2, 0), {utc_instant(2025, 11, 2, 7)}},
        {"no such day", wall(2025, 2, 29, 12, 0), {}},
        {"no such month", wall(2025, 13, 1, 12, 0), {}},
        {"no such hour", wall(2025, 7, 4, 24, 0), {}},
        {"no such second", wall(2025, 7, 4, 23, 59, 60), {}},
    };
    auto zone = new_york_2025_zone();
    for (const auto& c : cases)
        EXPECT_EQ(resolve_local(c.wall, zone), c.expected) << c.name;
}

TEST(ResolveLocal, FixedZoneGivesOneInstant) {
    EXPECT_EQ(resolve_local(wall(2025, 7, 4, 12, 0), FixedOffsetZone(3h)),
              std::vector<Instant>{utc_instant(2025, 7, 4, 9)});
}

// Every local time the zone actually shows resolves back to the instant that showed it, on both change days.
TEST(ResolveLocal, ReversesToLocalAroundChanges) {
    auto zone = new_york_2025_zone();
    // Each start lies a day before a change, so the 72 hours cover the change and the time on both
    // sides of it.
    for (Instant day : {utc_instant(2025, 3, 8), utc_instant(2025, 11, 1)}) {
        // The step of 433 seconds does not divide an hour, so the samples land on shifting minutes
        // and seconds instead of the same few.
        for (Instant instant = day; instant < day + 72h; instant += 7min + 13s) {
            auto resolved = resolve_local(civil_time(to_local(instant, zone)), zone);
            // Looks for the instant among the results rather than comparing the whole list,
            // because a time in the repeated hour rightly resolves to two.
            EXPECT_NE(std::find(resolved.begin(), resolved.end(), instant), resolved.end())
                << format_rfc3339(to_local(instant, zone));
        }
    }
}

TEST(ClockTexts, TwelveHourClock) {
    struct Case {
        Instant instant;
        std::chrono::seconds offset;
        const char* expected;
    };
    // Hours 0 and 12 both show as 12, and the other hours keep two digits. Seconds are cut off,
    // not rounded: 21:05:59.999 is still 09:05 PM. The last rows show that the offset is applied
    // first, as 03:30 UTC at -5h is 22:30 on the day before.
    const Case cases[] = {
        {utc_instant(2025, 3, 1, 0, 0), 0s, "12:00 AM"},
        {utc_instant(2025, 3, 1, 0, 30), 0s, "12:30 AM"},
        {utc_instant(2025, 3, 1, 9, 5), 0s, "09:05 AM"},
        {utc_instant(2025, 3, 1, 11, 59), 0s, "11:59 AM"},
        {utc_instant(2025, 3, 1, 12, 0), 0s, "12:00 PM"},
        {utc_instant(2025, 3, 1, 12, 5), 0s, "12:05 PM"},
        {utc_instant(2025, 3, 1, 13, 0), 0s, "01:00 PM"},
        {utc_instant(2025, 3, 1, 21, 5, 59, 999'000'000), 0s, "09:05 PM"},
        {utc_instant(2025, 3, 1, 23, 59), 0s, "11:59 PM"},
        {utc_instant(2025, 3, 1, 18, 5), 3h, "09:05 PM"},
        {utc_instant(2025, 3, 2, 3, 30), -5h, "10:30 PM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_clock_12h(LocalDateTime{c.instant, c.offset}), c.expected) << c.expected;
}

TEST(ClockTexts, DateAndTimePatterns) {
    struct Case {
        CivilTime time;
        const char* hh_mm;
        const char* ymd;
        const char* dmy;
        const char* mdy;
    };
    // Day and month differ in each row, so swapping them would show. The year 987 is padded to
    // four digits in all three date forms.
    const Case cases[] = {
        {wall(2025, 3, 7, 9, 5), "09:05", "2025-03-07", "07/03/2025", "03/07/2025"},
        {wall(2025, 11, 2, 0, 0), "00:00", "2025-11-02", "02/11/2025", "11/02/2025"},
        {wall(987, 12, 31, 23, 59), "23:59", "0987-12-31", "31/12/0987", "12/31/0987"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_hh_mm(c.time), c.hh_mm);
        EXPECT_EQ(format_ymd(c.time), c.ymd);
        EXPECT_EQ(format_dmy(c.time), c.dmy);
        EXPECT_EQ(format_mdy(c.time), c.mdy);
    }
}

} // namespace
} // namespace velmora
