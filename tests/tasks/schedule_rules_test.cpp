/*
 * Checks two rules for scheduling: which of a tool's two output texts counts as its answer, and on
 * which date a one-off task first runs. The second depends only on the stored date text, the time
 * text and a local "now", so the tests fix an instant, convert it with to_local and compare the
 * date together with the source it was taken from.
 */
#include "fakes/fake_clock.h"
#include "tasks/scheduler/schedule_rules.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FixedOffsetZone;
using testing::new_york_2025_zone;
using testing::utc_instant;

TEST(OutputText, ErrorOutputWinsUnlessItIsBlank) {
    struct Case {
        const char* label;
        // Filled in the order exit code, standard output, standard error. Whichever text is chosen
        // comes back untrimmed; whitespace only decides whether the error output counts as blank.
        ProcessOutput output;
        const char* text;
    };
    const Case cases[] = {
        {"error output, untrimmed", {1, "out\r\n", " ERROR: denied.\r\n"}, " ERROR: denied.\r\n"},
        {"blank error output", {1, "INFO: refused.\r\n", " \r\n\t\v\f"}, "INFO: refused.\r\n"},
        {"empty error output", {0, "SUCCESS\r\n", ""}, "SUCCESS\r\n"},
        {"both empty", {1, "", ""}, ""},
        // Only ASCII whitespace is blank: a lone no-break space is an answer.
        {"no-break space", {1, "out", "\xC2\xA0"}, "\xC2\xA0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(output_text(c.output), c.text) << c.label;
}

// The weekday is not worked out from the date, so the caller must pass the matching one, counted
// from Sunday as 0: 7 March 2025 is a Friday and takes 5. The time of day keeps its defaults.
CivilTime midnight(int year, unsigned month, unsigned day, unsigned weekday) {
    CivilTime civil;
    civil.year = year;
    civil.month = month;
    civil.day = day;
    civil.weekday = weekday;
    return civil;
}

// 22:00 local on Wednesday 5 March 2025, three hours east of UTC.
const FixedOffsetZone east_three{3h};
// Takes a local time in March 2025 and returns the UTC instant: 22:00 on the 5th becomes 19:00
// UTC.
Instant local_instant(unsigned day, unsigned hour, unsigned minute, unsigned second = 0,
                      std::uint32_t nanosecond = 0) {
    return utc_instant(2025, 3, day, hour, minute, second, nanosecond) - 3h;
}
const Instant wednesday_22_00 = local_instant(5, 22, 0);

struct FirstDateCase {
    const char* label;
    std::optional<std::string> target_date;
    const char* target_time;
    // An absolute instant; the test converts it to local time before applying the rule.
    Instant now;
    FirstDate first;
};

TEST(OnceFirstDate, TheDateDecidesElseTheTimeOfDayPicksTodayOrTomorrow) {
    const CivilTime friday_7th = midnight(2025, 3, 7, 5);
    const CivilTime today = midnight(2025, 3, 5, 3);
    const CivilTime tomorrow = midnight(2025, 3, 6, 4);
    // A readable date wins, even one in the past or next to an unreadable time. An impossible date
    // such as 2025-02-30 counts as absent, and then the time decides: today if it is still ahead,
    // else tomorrow. With now at 22:00, "23:00" gives the 5th, while "22:00" and "21:59" give the
    // 6th. A time that cannot be read counts as passed.
    const FirstDateCase cases[] = {
        {"year-month-day",
         "2025-03-07",
         "08:15",
         wednesday_22_00,
         {friday_7th, FirstDateSource::year_month_day}},
        {"year-month-day, short and trimmed",
         " \t2025-3-7\r\n",
         "08:15",
         wednesday_22_00,
         {friday_7th, FirstDateSource::year_month_day}},
        {"day/month/year, trimmed",
         " 7/3/2025 ",
         "08:15",
         wednesday_22_00,
         {friday_7th, FirstDateSource::day_month_year}},
        {"a passed date is kept",
         "2024-12-31",
         "08:15",
         wednesday_22_00,
         {midnight(2024, 12, 31, 2), FirstDateSource::year_month_day}},
        {"the date wins over an unreadable time",
         "2025-03-07",
         "7pm",
         wednesday_22_00,
         {friday_7th, FirstDateSource::year_month_day}},
        {"impossible date as if absent",
         "2025-02-30",
         "23:00",
         wednesday_22_00,
         {today, FirstDateSource::today}},
        {"month first as if absent",
         "03/25/2025",
         "21:00",
         wednesday_22_00,
         {tomorrow, FirstDateSource::tomorrow}},
        {"empty date as if absent", "", "23:00", wednesday_22_00, {today, FirstDateSource::today}},
        {"time ahead", std::nullopt, "23:00", wednesday_22_00, {today, FirstDateSource::today}},
        {"one-digit hour ahead",
         std::nullopt,
         "9:00",
         local_instant(5, 8, 59, 59),
         {today, FirstDateSource::today}},
        {"a nanosecond before",
         std::nullopt,
         "23:00",
         local_instant(5, 22, 59, 59, 999'999'999),
         {today, FirstDateSource::today}},
        {"time now", std::nullopt, "22:00", wednesday_22_00, {tomorrow, FirstDateSource::tomorrow}},
        {"half a second after",
         std::nullopt,
         "22:00",
         local_instant(5, 22, 0, 0, 500'000'000),
         {tomorrow, FirstDateSource::tomorrow}},
        {"time past", std::nullopt, "21:59", wednesday_22_00, {tomorrow, FirstDateSource::tomorrow}},
        {"unreadable time counts as passed",
         std::nullopt,
         "7pm",
         local_instant(5, 0, 0, 30),
         {tomorrow, FirstDateSource::tomorrow}},
        {"out-of-range time counts as passed",
         std::nullopt,
         "24:00",
         local_instant(5, 0, 0, 30),
         {tomorrow, FirstDateSource::tomorrow}},
        // 01:00 local is still the 5th in UTC; the local date counts.
        {"local date",
         std::nullopt,
         "02:00",
         local_instant(6, 1, 0),
         {midnight(2025, 3, 6, 4), FirstDateSource::today}},
        // 23:00 local on 28 February and on 31 December.
        {"tomorrow across the month",
         std::nullopt,
         "06:00",
         utc_instant(2025, 2, 28, 20, 0),
         {midnight(2025, 3, 1, 6), FirstDateSource::tomorrow}},
        {"tomorrow across the year",
         std::nullopt,
         "06:00",
         utc_instant(2025, 12, 31, 20, 0),
         {midnight(2026, 1, 1, 4), FirstDateSource::tomorrow}},
    };
    for (const FirstDateCase& c : cases) {
        SCOPED_TRACE(c.label);
        FirstDate first = once_first_date(c.target_date, c.target_time, to_local(c.now, east_three));
        // Compares the dates as text first, so that a failure shows them in readable form; the
        // comparison after it covers the source as well.
        EXPECT_EQ(format_ymd(first.date), format_ymd(c.first.date));
        EXPECT_EQ(first, c.first);
    }
}

TEST(OnceFirstDate, TodayIsTheLocalDateInTheZoneInForce) {
    // 23:30 on 1 November in New York (-04:00) is already 2 November in UTC.
    const auto zone = new_york_2025_zone();
    // 03:30 UTC less four hours is 23:30 on Saturday 1 November. With the winter offset of five
    // hours it would be 22:30, and the "23:30" below would still lie ahead and give today.
    const LocalDateTime now = to_local(utc_instant(2025, 11, 2, 3, 30), zone);
    EXPECT_EQ(once_first_date(std::nullopt, "23:45", now),
              (FirstDate{midnight(2025, 11, 1, 6), FirstDateSource::today}));
    // A time equal to now has passed, so the first run moves to Sunday the 2nd, the day the clocks
    // go back.
    EXPECT_EQ(once_first_date(std::nullopt, "23:30", now),
              (FirstDate{midnight(2025, 11, 2, 0), FirstDateSource::tomorrow}));
}

} // namespace
} // namespace velmora
