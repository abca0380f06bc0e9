/*
 * Checks the system's time zone and clock adapters against the real tz database and the real
 * clock. The zone tests compare offsets at known instants, then feed the same zone to
 * resolve_local to turn wall times into instants. Their fixture changes an environment variable of
 * the whole process, so they must not share it with threads that read the time or the environment.
 */
#include "core/local_time.h"
#include "fakes/fake_clock.h"
#include "platform/linux/system_clock.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::utc_instant;
using testing::utc_seconds;

// Runs each test in New York time through TZ and restores the process's own zone afterwards.
class NewYorkTime : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset TZ leaves m_saved_tz empty, so that TearDown removes the variable again;
        // setting it to an empty string would mean UTC instead of the system's zone.
        if (const char* tz = std::getenv("TZ"))
            m_saved_tz = tz;
        ::setenv("TZ", "America/New_York", 1);
        ::tzset();
    }

    void TearDown() override {
        if (m_saved_tz)
            ::setenv("TZ", m_saved_tz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    SystemTimeZone m_zone;

private:
    std::optional<std::string> m_saved_tz;
};

TEST_F(NewYorkTime, OffsetsFollowDaylightSaving) {
    struct Case {
        std::chrono::sys_seconds instant;
        std::chrono::seconds offset;
    };
    // The 2025 pairs sit one second before and exactly on each change: 07:00 UTC on 9 March and
    // 06:00 UTC on 2 November. The 1960 rows cover instants before the epoch, whose counts are
    // negative.
    const Case cases[] = {
        {utc_seconds(2025, 1, 15, 12), -5h},
        {utc_seconds(2025, 7, 15, 12), -4h},
        {utc_seconds(2025, 3, 9, 6, 59, 59), -5h},
        {utc_seconds(2025, 3, 9, 7), -4h},
        {utc_seconds(2025, 11, 2, 5, 59, 59), -4h},
        {utc_seconds(2025, 11, 2, 6), -5h},
        {utc_seconds(1960, 1, 15), -5h},
        {utc_seconds(1960, 7, 15), -4h},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_zone.offset_at(c.instant), c.offset) << c.instant.time_since_epoch().count();
}

TEST_F(NewYorkTime, ResolvesLocalTimesThroughTheTzDatabase) {
    auto wall = [](unsigned month, unsigned day, unsigned hour, unsigned minute) {
        CivilTime time;
        time.year = 2025;
        time.month = month;
        time.day = day;
        time.hour = hour;
        time.minute = minute;
        return time;
    };
    EXPECT_EQ(resolve_local(wall(7, 4, 12, 0), m_zone), std::vector<Instant>{utc_instant(2025, 7, 4, 16)});
    // Clocks jump from 02:00 to 03:00 that night, so 02:30 has no instant.
    EXPECT_TRUE(resolve_local(wall(3, 9, 2, 30), m_zone).empty());
    // 01:30 happens twice, first at -4h (05:30 UTC), then at -5h (06:30 UTC); the earlier instant
    // comes first.
    EXPECT_EQ(resolve_local(wall(11, 2, 1, 30), m_zone),
              (std::vector<Instant>{utc_instant(2025, 11, 2, 5, 30), utc_instant(2025, 11, 2, 6, 30)}));
}

TEST(SystemClock, ReadsTheSystemClock) {
    auto before = std::chrono::system_clock::now();
    Instant now = SystemClock().now();
    auto after = std::chrono::system_clock::now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
} // namespace velmora
