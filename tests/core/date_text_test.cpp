/*
 * Checks the text helpers for trimming and case folding, the strict parsers for times and dates,
 * and the step to the next day. Most tests walk a table of inputs and expected results, where an
 * empty optional means that the text must be rejected, and each failure message names the input
 * that caused it.
 */
#include "core/date_text.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velmora {
namespace {

// Midnight of a date with its weekday (0 = Sunday).
CivilTime date(int year, unsigned month, unsigned day, unsigned weekday) {
    // The time fields are left at their defaults. The weekday is taken as given, not computed, so
    // each expected value states it independently of the code under test.
    CivilTime civil;
    civil.year = year;
    civil.month = month;
    civil.day = day;
    civil.weekday = weekday;
    return civil;
}

TEST(AsciiText, TrimRemovesOnlyAsciiWhitespaceAtTheEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // The fields are std::string instead of character pointers so that the last row can carry a
    // NUL byte with an explicit length.
    const Case cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {" \t2025-03-07\r\n", "2025-03-07"},
        {"a b", "a b"},
        {"\fa\tb\v", "a\tb"},
        // A no-break space (U+00A0) and a NUL byte are not whitespace.
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim_ascii_space(c.text), c.trimmed) << '"' << c.text << '"';
}

TEST(AsciiText, CaseFoldingTouchesOnlyAsciiLetters) {
    // The characters "@", "[", "`" and "{" sit directly beside the letter ranges in ASCII, so a
    // range check that is off by one would change them.
    EXPECT_EQ(ascii_lower("ERROR: Date should be MM/DD/YYYY [Zz@`{]"),
              "error: date should be mm/dd/yyyy [zz@`{]");
    // Bytes of other characters pass unchanged: "Ä" stays as it is.
    EXPECT_EQ(ascii_lower("\xC3\x84X"), "\xC3\x84x");

    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // "@" and "`", "[" and "{", and the second bytes 0x84 and 0xA4 differ only in bit 0x20, just
    // like an upper and lower case letter. A comparison that simply ignored that bit would call
    // them equal.
    const Case cases[] = {
        {"Ready", "ready", true},   {"DISABLED", "disabled", true},  {"", "", true},
        {"Ready", "ready ", false}, {"Read", "ready", false},        {"@", "`", false},
        {"[", "{", false},          {"\xC3\x84", "\xC3\xA4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(DateText, HourMinuteTakesOneOrTwoDigitsWithinTheDay) {
    struct Case {
        const char* text;
        std::optional<TimeOfDay> time;
    };
    // A single minute digit counts as units: "7:5" is 07:05, not 07:50. The whole text must match,
    // so surrounding spaces, seconds, a sign or a second line make it invalid even when it starts
    // with a good time.
    const Case cases[] = {
        {"00:00", TimeOfDay{0, 0}},
        {"23:59", TimeOfDay{23, 59}},
        {"07:30", TimeOfDay{7, 30}},
        {"7:05", TimeOfDay{7, 5}},
        {"7:5", TimeOfDay{7, 5}},
        {"23:5", TimeOfDay{23, 5}},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"123:00", std::nullopt},
        {"12:000", std::nullopt},
        {"12", std::nullopt},
        {"12:", std::nullopt},
        {":30", std::nullopt},
        {"", std::nullopt},
        {" 12:00", std::nullopt},
        {"12:00 ", std::nullopt},
        {"12:00:00", std::nullopt},
        {"12.00", std::nullopt},
        {"+1:00", std::nullopt},
        {"12:5x", std::nullopt},
        {"12:00\n[Service]", std::nullopt},
        {"\xD9\xA2\xD9\xA2:00", std::nullopt}, // Arabic-Indic digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_hh_mm(c.text), c.time) << '"' << c.text << '"';
}

TEST(DateText, DatesReadOnlyInTheirOwnOrderAndOnlyWhenTheDayExists) {
    struct Case {
        const char* text;
        std::optional<CivilTime> ymd;
        std::optional<CivilTime> dmy;
    };
    // No row is accepted by both parsers, since the separator and the position of the year tell
    // the two forms apart. Day and month may have one digit, but the year needs exactly four.
    const Case cases[] = {
        {"2025-03-07", date(2025, 3, 7, 5), std::nullopt},
        {"2025-3-7", date(2025, 3, 7, 5), std::nullopt},
        {"2024-02-29", date(2024, 2, 29, 4), std::nullopt},
        {"07/03/2025", std::nullopt, date(2025, 3, 7, 5)},
        {"7/3/2025", std::nullopt, date(2025, 3, 7, 5)},
        {"31/12/2025", std::nullopt, date(2025, 12, 31, 3)},
        // Dates that do not exist.
        {"2025-02-29", std::nullopt, std::nullopt},
        {"2025-02-30", std::nullopt, std::nullopt},
        {"2025-13-01", std::nullopt, std::nullopt},
        {"2025-00-10", std::nullopt, std::nullopt},
        {"30/02/2025", std::nullopt, std::nullopt},
        // Month first reads as day first only when that names a day: 25 is no month.
        {"03/25/2025", std::nullopt, std::nullopt},
        // Anything but the exact form.
        {"25-03-07", std::nullopt, std::nullopt},
        {"02025-03-07", std::nullopt, std::nullopt},
        {"2025-003-07", std::nullopt, std::nullopt},
        {"2025-03-07 ", std::nullopt, std::nullopt},
        {" 07/03/2025", std::nullopt, std::nullopt},
        {"2025/03/07", std::nullopt, std::nullopt},
        {"07-03-2025", std::nullopt, std::nullopt},
        {"07/03/25", std::nullopt, std::nullopt},
        {"07.03.2025", std::nullopt, std::nullopt},
        {"2025-03-07T00:00", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Two checks share each row, so the trace adds the input text to whichever of them fails.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_ymd(c.text), c.ymd);
        EXPECT_EQ(parse_dmy(c.text), c.dmy);
    }
}

TEST(DateText, FollowingDayCrossesMonthsYearsAndLeapDays) {
    struct Case {
        CivilTime day;
        CivilTime next;
    };
    // The last nanosecond of 7 March must lead to midnight of 8 March. Adding 24 hours would keep
    // 23:59:59 and fail the first row.
    CivilTime evening = date(2025, 3, 7, 5);
    evening.hour = 23;
    evening.minute = 59;
    evening.second = 59;
    evening.nanosecond = 999'999'999;
    // The 28 February rows show the leap-year rule: 2025 goes on to 1 March, 2024 to 29 February.
    // The last row carries day, month and year over together, while the weekday just moves from 3
    // to 4.
    const Case cases[] = {
        {evening, date(2025, 3, 8, 6)},
        {date(2025, 2, 28, 5), date(2025, 3, 1, 6)},
        {date(2024, 2, 28, 3), date(2024, 2, 29, 4)},
        {date(2024, 2, 29, 4), date(2024, 3, 1, 5)},
        {date(2025, 4, 30, 3), date(2025, 5, 1, 4)},
        {date(2025, 12, 31, 3), date(2026, 1, 1, 4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(following_day(c.day), c.next) << format_ymd(c.day);
}

} // namespace
} // namespace velmora
