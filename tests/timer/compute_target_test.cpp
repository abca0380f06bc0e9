/*
 * Checks how a typed time becomes the moment a timer ends, and the arithmetic behind it.
 * compute_target takes a text, the current local time and a zone, and yields the target, the whole
 * seconds until it and whether the text named an absolute moment. A time of day that has passed
 * moves on to the next day, while an RFC 3339 moment stays where it is, with 0 seconds if it has
 * passed. The tests pass in their own now and zone, so results do not depend on when or where they
 * run.
 */
#include "fakes/fake_clock.h"
#include "timer/compute_target.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FixedOffsetZone;
using testing::new_york_2025_zone;
using testing::utc_instant;

// A zone three hours east of UTC: local 21:59:30 on 1 March 2025 is 18:59:30 UTC.
const FixedOffsetZone east_three(3h);

LocalDateTime local(Instant utc, const TimeZone& zone) {
    return to_local(utc, zone);
}

struct TimeOfDayCase {
    const char* name;
    Instant now; // UTC
    const char* text;
    Instant target; // UTC
    std::uint64_t seconds;
};

TEST(ComputeTarget, TimeOfDayIsTodayOrExactlyOneDayLater) {
    // Now is 21:59:30 local in most cases. For 7:05 that leaves 2 h 30 s to midnight plus 7 h 5
    // min, hence 9 * 3600 + 5 * 60 + 30. At exactly 22:00 the time counts as passed and a full
    // 86,400 seconds follow; half a second later 86,399.5 remain and are cut to 86,399. One
    // nanosecond after 21:59:59 less than a second is left, so 0.
    const std::vector<TimeOfDayCase> cases{
        {"thirty seconds before", utc_instant(2025, 3, 1, 18, 59, 30), "22:00", utc_instant(2025, 3, 1, 19),
         30},
        {"at the time itself", utc_instant(2025, 3, 1, 19), "22:00", utc_instant(2025, 3, 2, 19), 86'400},
        {"half a second after", utc_instant(2025, 3, 1, 19, 0, 0, 500'000'000), "22:00",
         utc_instant(2025, 3, 2, 19), 86'399},
        {"fraction before dropped", utc_instant(2025, 3, 1, 18, 59, 59, 1), "22:00",
         utc_instant(2025, 3, 1, 19), 0},
        {"one-digit hour", utc_instant(2025, 3, 1, 18, 59, 30), "7:05", utc_instant(2025, 3, 2, 4, 5),
         9 * 3600 + 5 * 60 + 30},
        {"one-digit minute", utc_instant(2025, 3, 1, 18, 59, 30), "23:5", utc_instant(2025, 3, 1, 20, 5),
         65 * 60 + 30},
        {"midnight", utc_instant(2025, 3, 1, 18, 59, 30), "00:00", utc_instant(2025, 3, 1, 21),
         2 * 3600 + 30},
        {"last minute of the day", utc_instant(2025, 3, 1, 18, 59, 30), "23:59",
         utc_instant(2025, 3, 1, 20, 59), 3600 + 59 * 60 + 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<ComputedTarget> computed = compute_target(c.text, local(c.now, east_three), east_three);
        ASSERT_TRUE(computed) << computed.error();
        EXPECT_EQ(computed->target, local(c.target, east_three));
        EXPECT_EQ(computed->seconds, c.seconds);
        EXPECT_FALSE(computed->absolute);
    }
}

TEST(ComputeTarget, AnythingElseIsAFormatError) {
    const LocalDateTime now = local(utc_instant(2025, 3, 1, 18, 59, 30), east_three);
    // These share one message, including the moments that are nearly RFC 3339: one lacks an
    // offset, another has month 13. The signed hours would slip through a number parser that
    // accepts a sign.
    for (const char* text : {"24:00",
                             "22.00",
                             "",
                             "22:60",
                             "123:00",
                             "22:000",
                             " 22:00",
                             "22:00 ",
                             "22:00:00",
                             "-1:00",
                             "+1:00",
                             "ab:cd",
                             "22:",
                             ":30",
                             "22",
                             "2200",
                             "٢٢:٠٠",
                             "22:00Z",
                             "2025-03-01",
                             "2025-03-01T22:00:00",
                             "2025-13-01T22:00:00+03:00"}) {
        Result<ComputedTarget> computed = compute_target(text, now, east_three);
        ASSERT_FALSE(computed) << '"' << text << '"';
        EXPECT_EQ(computed.error(), "Invalid time format. Expected 'HH:MM' or ISO format")
            << '"' << text << '"';
    }
}

// A moment given in RFC 3339 form is taken as it is, expressed in the local offset, with no roll-over.
TEST(ComputeTarget, Rfc3339MomentIsAbsoluteAndNeverRollsOver) {
    // Now is exactly 22:00 local. The text 22:00 would roll over to the next day here, whereas the
    // full moment for 22:00 gives 0 seconds.
    const LocalDateTime now = local(utc_instant(2025, 3, 1, 19), east_three);
    struct Case {
        const char* text;
        Instant target;
        std::uint64_t seconds;
    };
    const std::vector<Case> cases{
        {"2025-03-01T21:00:00+03:00", utc_instant(2025, 3, 1, 18), 0}, // an hour ago
        {"2025-03-01T22:00:00+03:00", utc_instant(2025, 3, 1, 19), 0}, // now
        {"2025-03-01t20:30:00.750+00:00", utc_instant(2025, 3, 1, 20, 30, 0, 750'000'000), 5400},
        {"2025-03-01 23:00:00+03:00", utc_instant(2025, 3, 1, 20), 3600},
        {"2025-03-01T19:00:10Z", utc_instant(2025, 3, 1, 19, 0, 10), 10},
    };
    for (const auto& c : cases) {
        Result<ComputedTarget> computed = compute_target(c.text, now, east_three);
        ASSERT_TRUE(computed) << c.text << ": " << computed.error();
        EXPECT_EQ(computed->target.instant, c.target) << c.text;
        // The result carries the zone's offset even where the text was written with Z or +00:00.
        EXPECT_EQ(computed->target.offset, 3h) << c.text;
        EXPECT_EQ(computed->seconds, c.seconds) << c.text;
        EXPECT_TRUE(computed->absolute) << c.text;
    }
}

TEST(ComputeTarget, DaylightSavingChangesInNewYork) {
    const auto zone = new_york_2025_zone();

    // 9 March 2025: 02:00 jumps to 03:00, so 02:30 does not exist that day.
    const LocalDateTime spring_midnight = local(utc_instant(2025, 3, 9, 5), zone);
    Result<ComputedTarget> skipped = compute_target("02:30", spring_midnight, zone);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error(), "Invalid local datetime");
    Result<ComputedTarget> after_jump = compute_target("03:30", spring_midnight, zone);
    ASSERT_TRUE(after_jump);
    EXPECT_EQ(after_jump->target, (LocalDateTime{utc_instant(2025, 3, 9, 7, 30), -4h}));
    // Clock faces show 3 h 30 min between 00:00 and 03:30, but the hour from 02:00 to 03:00 is
    // skipped, so 2 h 30 min pass.
    EXPECT_EQ(after_jump->seconds, 2 * 3600 + 30 * 60);

    // 2 November 2025: 02:00 falls back to 01:00, so 01:30 happens twice.
    const LocalDateTime autumn_midnight = local(utc_instant(2025, 11, 2, 4), zone);
    // 01:30 is 05:30 UTC in daylight-saving time and 06:30 UTC in standard time. No choice is made
    // between the two; the text is refused.
    Result<ComputedTarget> repeated = compute_target("01:30", autumn_midnight, zone);
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error(), "Invalid local datetime");

    // 22:00 on 8 March has passed at 23:00: the target is exactly 86,400 seconds later, which the clock of
    // the next day, now on daylight-saving time, shows as 23:00.
    const LocalDateTime before_jump = local(utc_instant(2025, 3, 9, 4), zone);
    Result<ComputedTarget> rolled = compute_target("22:00", before_jump, zone);
    ASSERT_TRUE(rolled);
    EXPECT_EQ(rolled->target, (LocalDateTime{utc_instant(2025, 3, 10, 3), -4h}));
    EXPECT_EQ(civil_time(rolled->target).hour, 23u);
    EXPECT_EQ(rolled->seconds, 23 * 3600);

    // 2 November lasts 25 hours. At 23:30 EST, 00:15 of that day (EDT) plus 86,400 seconds is 23:15 EST,
    // still before now: the target is 00:15 of the next day, 45 minutes away, never a moment that has passed
    // (a timer would end at once).
    const LocalDateTime last_hour = local(utc_instant(2025, 11, 3, 4, 30), zone);
    Result<ComputedTarget> late = compute_target("00:15", last_hour, zone);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->target, (LocalDateTime{utc_instant(2025, 11, 3, 5, 15), -5h}));
    EXPECT_EQ(late->seconds, 45 * 60);
}

TEST(ComputeTarget, RollOverBeyondTheDateRangeIsRefused) {
    // The last representable day: today's 00:00 has passed and the next day cannot be held.
    const FixedOffsetZone utc;
    // A signed 64-bit nanosecond count ends at 23:47:16 UTC on 11 April 2262, so now is 22:47:16
    // on that day.
    const Instant last = Instant::max() - std::chrono::hours{1};
    Result<ComputedTarget> computed = compute_target("00:00", local(last, utc), utc);
    ASSERT_FALSE(computed);
    EXPECT_EQ(computed.error(), "The timer's end would lie beyond the supported date range");
}

TEST(TimerArithmetic, AddSecondsKeepsTheFractionAndRefusesOverflow) {
    const auto zone = new_york_2025_zone();
    const LocalDateTime start = local(utc_instant(2025, 3, 9, 6, 30, 0, 123), zone); // 01:30:00 EST

    // One hour passes, yet the local clock goes from 01:30 to 03:30: seconds count on the instant,
    // and the offset of -4 h is the one valid at the result.
    std::optional<LocalDateTime> later = add_seconds(start, 3600, zone);
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, (LocalDateTime{utc_instant(2025, 3, 9, 7, 30, 0, 123), -4h}));

    EXPECT_EQ(add_seconds(start, 0, zone), start);
    // 9'223'372'036'854'775 is the last count of seconds that fits a signed 64-bit number once
    // multiplied by 1000; the next one does not. 1 << 63 turns negative as a signed value.
    // 8'000'000'000 seconds fit as nanoseconds alone but not after adding the start's
    // 1'741'501'800, so the sum needs a check of its own.
    for (std::uint64_t huge :
         {std::uint64_t{9'223'372'036'854'775}, std::uint64_t{9'223'372'036'854'776},
          std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1} << 63, std::uint64_t{8'000'000'000}})
        EXPECT_FALSE(add_seconds(start, huge, zone)) << huge;

    // The largest end that can still be written and read back as RFC 3339.
    const std::uint64_t room = 9'223'372'035 - 1'741'501'800; // last whole second - start's whole seconds
    std::optional<LocalDateTime> edge = add_seconds(start, room, zone);
    ASSERT_TRUE(edge);
    EXPECT_TRUE(parse_rfc3339(format_rfc3339(*edge)));
    // One second more is 9'223'372'036.000000123 s since 1970. A 64-bit nanosecond count still
    // holds that, so the limit met here is the tighter one for writing and reading back.
    EXPECT_FALSE(add_seconds(start, room + 1, zone));
}

// The last check spans 560 years, 17,671,824,000 seconds, where a signed 64-bit nanosecond count
// ends at 9,223,372,036 seconds.
TEST(TimerArithmetic, WholeSecondsUntilDropsTheFraction) {
    const FixedOffsetZone utc;
    const LocalDateTime now = local(utc_instant(2025, 1, 1, 0, 0, 0, 900'000'000), utc);
    struct Case {
        Instant target;
        std::uint64_t seconds;
    };
    // Now ends in .9 s, and the fraction is dropped from the difference, not from each side:
    // 1.899999999 - 0.9 gives 0 and 2.1 - 0.9 = 1.2 gives 1, where cutting both sides first would
    // give 1 and 2. Targets in the past give 0 instead of wrapping round in the unsigned result.
    const std::vector<Case> cases{
        {utc_instant(2025, 1, 1, 0, 0, 1, 899'999'999), 0},
        {utc_instant(2025, 1, 1, 0, 0, 1, 900'000'000), 1},
        {utc_instant(2025, 1, 1, 0, 0, 2, 100'000'000), 1},
        {utc_instant(2025, 1, 1), 0},
        {utc_instant(2024, 1, 1), 0},
        {utc_instant(2026, 1, 1, 0, 0, 0, 900'000'000), 365 * 86'400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whole_seconds_until(local(c.target, utc), now), c.seconds)
            << format_rfc3339(local(c.target, utc));

    // Moments further apart than a nanosecond count can span do not overflow.
    EXPECT_EQ(whole_seconds_until(local(utc_instant(2260, 1, 1), utc), local(utc_instant(1700, 1, 1), utc)),
              std::uint64_t{17671824000});
}

} // namespace
} // namespace velmora
