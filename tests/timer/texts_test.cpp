/*
 * Checks the texts a timer shows in English and Arabic: action names, durations, plain second
 * counts, idle targets and clock times. Tables of literal inputs and expected strings are run
 * through free functions, and whole strings are compared, so spacing and plural forms count as
 * well. The long duration form names the hours, minutes and seconds that are not zero; the compact
 * form drops the seconds once there is a full minute. No test keeps state for another, so they can
 * run in any order.
 */
#include "fakes/fake_clock.h"
#include "timer/texts.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::utc_instant;

// One row of a duration table; the language is not in the row because each table is read in one
// language.
struct TextCase {
    std::uint64_t seconds;
    const char* text;
};

TEST(ActionDisplayName, EveryActionInBothLanguages) {
    struct Case {
        PowerAction action;
        const char* english;
        const char* arabic;
    };
    const Case cases[] = {
        {PowerAction::shutdown, "SHUT DOWN", "إيقاف التشغيل"},
        {PowerAction::restart, "RESTART", "إعادة التشغيل"},
        {PowerAction::sleep, "SLEEP", "وضع السكون"},
        {PowerAction::hibernate, "HIBERNATE", "وضع الإسبات"},
        {PowerAction::lock, "LOCK", "قفل الشاشة"},
        {PowerAction::sign_out, "SIGN OUT", "تسجيل الخروج"},
        {PowerAction::turn_off_display, "TURN OFF DISPLAY", "إطفاء الشاشة"},
    };
    // A new action without a row here stops the build. Only the count is compared, so a duplicated
    // row in place of a missing one would still compile.
    static_assert(std::size(cases) == all_power_actions.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(json_name(c.action)));
        EXPECT_EQ(action_display_name(c.action, "ar"), c.arabic);
        EXPECT_EQ(action_display_name(c.action, "en"), c.english);
    }
}

// Only the exact value "ar" selects Arabic; the page's rule (Arabic unless "en") does not apply here.
TEST(TextLanguage, ArabicOnlyForExactlyAr) {
    // Near misses on purpose: other case, a region suffix and a leading space all fall back to
    // English, as does the empty tag.
    for (const char* language : {"en", "", "AR", "ar-SA", "fr", " ar"}) {
        SCOPED_TRACE(language);
        EXPECT_EQ(action_display_name(PowerAction::lock, language), "LOCK");
        EXPECT_EQ(long_duration_text(61, language), "1 min, 1 sec");
        EXPECT_EQ(compact_duration_text(3660, language), "1h 1m");
        EXPECT_EQ(idle_target_text(600, language), "On Idle (10 mins)");
    }
}

TEST(LongDurationText, English) {
    // Parts that are zero are left out, so 3601 gives the hour and the second with no minutes
    // between; 0 still needs a text and gets "0 secs". Hours do not roll over into days: 90061 is
    // 25 * 3600 + 61.
    const TextCase cases[] = {
        {0, "0 secs"},
        {1, "1 sec"},
        {60, "1 min"},
        {61, "1 min, 1 sec"},
        {3600, "1 hour"},
        {3661, "1 hour, 1 min, 1 sec"},
        {7200, "2 hours"},
        {7322, "2 hours, 2 mins, 2 secs"},
        {59, "59 secs"},
        {3601, "1 hour, 1 sec"},
        {90061, "25 hours, 1 min, 1 sec"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(long_duration_text(c.seconds, "en"), c.text) << c.seconds;
}

TEST(LongDurationText, Arabic) {
    // The parts are joined by a separate word, and each picks its own number form: 4260 is 3600 +
    // 660, one hour in words and then 11 minutes with the digit.
    const TextCase cases[] = {
        {0, "0 ثانية"},
        {2, "ثانيتين"},
        {125, "دقيقتين و 5 ثوانٍ"},
        {3600, "ساعة واحدة"},
        {36000, "10 ساعات"},
        {39600, "11 ساعة"},
        {4260, "ساعة واحدة و 11 دقيقة"},
        {3661, "ساعة واحدة و دقيقة واحدة و ثانية واحدة"},
        {3601, "ساعة واحدة و ثانية واحدة"},
        {7322, "ساعتين و دقيقتين و ثانيتين"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(long_duration_text(c.seconds, "ar"), c.text) << c.seconds;
}

// The boundaries of the Arabic number words, for each unit: 1 and 2 have words of their own, 3 to 10 take
// the plural, 0 and 11 and more the singular after the number.
TEST(LongDurationText, ArabicNumberWordBoundaries) {
    struct Case {
        std::uint64_t count;
        const char* hours;
        const char* minutes;
        const char* seconds;
    };
    const Case cases[] = {
        {1, "ساعة واحدة", "دقيقة واحدة", "ثانية واحدة"},
        {2, "ساعتين", "دقيقتين", "ثانيتين"},
        {3, "3 ساعات", "3 دقائق", "3 ثوانٍ"},
        {10, "10 ساعات", "10 دقائق", "10 ثوانٍ"},
        {11, "11 ساعة", "11 دقيقة", "11 ثانية"},
        {59, "59 ساعة", "59 دقيقة", "59 ثانية"},
        {100, "100 ساعة", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(long_duration_text(c.count * 3600, "ar"), c.hours);
        // From 60 on, a count of minutes or seconds would spill into the next larger unit (100
        // minutes are 1 hour and 40 minutes), so the row for 100 checks the hours alone and leaves
        // its other texts empty.
        if (c.count < 60) {
            EXPECT_EQ(long_duration_text(c.count * 60, "ar"), c.minutes);
            EXPECT_EQ(long_duration_text(c.count, "ar"), c.seconds);
        }
    }
    EXPECT_EQ(long_duration_text(0, "ar"), "0 ثانية");
    EXPECT_EQ(compact_duration_text(0, "ar"), "0 ثانية");
}

TEST(CompactDurationText, English) {
    // The rest is cut off, not rounded: 119 is "1 mins" and 7259, 59 seconds past two hours, is
    // "2h". Unlike the long form, this one keeps "mins" and "secs" for a count of 1.
    const TextCase cases[] = {
        {59, "59 secs"},   {60, "1 mins"}, {3599, "59 mins"}, {3600, "1h"},    {3660, "1h 1m"},
        {90061, "25h 1m"}, {0, "0 secs"},  {1, "1 secs"},     {119, "1 mins"}, {7259, "2h"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(compact_duration_text(c.seconds, "en"), c.text) << c.seconds;
}

// Seconds stay seconds, however many: the last warning counts down the last minute in them.
TEST(SecondsCountText, BothLanguages) {
    struct Case {
        std::uint64_t seconds;
        const char* en;
        const char* ar;
    };
    // 60 and 120 are the telling rows, since the duration functions would turn them into minutes.
    // The singular and the Arabic number words still apply here.
    for (const Case& c : {Case{60, "60 secs", "60 ثانية"}, Case{59, "59 secs", "59 ثانية"},
                          Case{10, "10 secs", "10 ثوانٍ"}, Case{2, "2 secs", "ثانيتين"},
                          Case{1, "1 sec", "ثانية واحدة"}, Case{120, "120 secs", "120 ثانية"}}) {
        EXPECT_EQ(seconds_count_text(c.seconds, "en"), c.en) << c.seconds;
        EXPECT_EQ(seconds_count_text(c.seconds, "ar"), c.ar) << c.seconds;
    }
}

TEST(CompactDurationText, Arabic) {
    // Seconds disappear from a full minute on, also behind an hour: 3659 is one hour and 59
    // seconds and shows the hour alone. In 36000 + 600 + 5 the last 5 are dropped.
    const TextCase cases[] = {
        {30, "30 ثانية"},
        {180, "3 دقائق"},
        {7320, "ساعتين و دقيقتين"},
        {1, "ثانية واحدة"},
        {0, "0 ثانية"},
        {60, "دقيقة واحدة"},
        {3659, "ساعة واحدة"},
        {39600 + 660, "11 ساعة و 11 دقيقة"},
        {36000 + 600 + 5, "10 ساعات و 10 دقائق"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(compact_duration_text(c.seconds, "ar"), c.text) << c.seconds;
}

TEST(IdleTargetText, WholeMinutesRoundedDown) {
    // Division by 60 without rounding: 119 gives 1, and 59 gives 0, which is still written out.
    const TextCase english[] = {
        {1500, "On Idle (25 mins)"}, {59, "On Idle (0 mins)"}, {119, "On Idle (1 mins)"}};
    for (const TextCase& c : english)
        EXPECT_EQ(idle_target_text(c.seconds, "en"), c.text) << c.seconds;
    const TextCase arabic[] = {{1500, "عند الخمول (25 دقيقة)"}, {59, "عند الخمول (0 دقيقة)"}};
    for (const TextCase& c : arabic)
        EXPECT_EQ(idle_target_text(c.seconds, "ar"), c.text) << c.seconds;
}

// The clock text is the target's own local time, not UTC.
TEST(ClockText, TwelveHourLocalTime) {
    struct Case {
        Instant instant;
        std::chrono::seconds offset;
        const char* text;
    };
    // The offset is added before formatting: 18:05:59 at +3h is 21:05:59, shown as 09:05 PM
    // without its seconds, and 05:30 at -5h is half past midnight. Hour 0 and hour 12 both print
    // as 12.
    const Case cases[] = {
        {utc_instant(2025, 3, 1, 21, 5), 0s, "09:05 PM"},
        {utc_instant(2025, 3, 1, 0, 30), 0s, "12:30 AM"},
        {utc_instant(2025, 3, 1, 18, 5, 59), 3h, "09:05 PM"},
        {utc_instant(2025, 3, 1, 5, 30), -5h, "12:30 AM"},
        {utc_instant(2025, 3, 1, 12, 0), 0s, "12:00 PM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clock_text(LocalDateTime{c.instant, c.offset}), c.text);
}

} // namespace
} // namespace velmora
