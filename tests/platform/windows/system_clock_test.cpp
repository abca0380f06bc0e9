// The local zone's offset through SystemTimeToTzSpecificLocalTime, with a zone of known rules rather than
// the machine's, and the machine's own zone against the C runtime's reading of it.

#include "fakes/fake_clock.h"
#include "platform/windows/system_clock.h"

#include <ctime>
#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// Eastern Time as Windows describes it: five hours behind UTC, one hour less from the second Sunday of
// March at 2:00 to the first Sunday of November at 2:00. Fixed rules, the same every year.
TIME_ZONE_INFORMATION eastern_time() {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = 300;
    zone.StandardDate = SYSTEMTIME{0, 11, 0, 1, 2, 0, 0, 0};
    zone.StandardBias = 0;
    zone.DaylightDate = SYSTEMTIME{0, 3, 0, 2, 2, 0, 0, 0};
    zone.DaylightBias = -60;
    return zone;
}

TEST(SystemTimeZone, OffsetsFollowTheZonesDaylightSavingRules) {
    const SystemTimeZone zone(eastern_time());
    struct Case {
        std::chrono::sys_seconds instant;
        std::chrono::seconds offset;
    };
    const Case cases[] = {
        {utc_seconds(2025, 1, 15, 12), -5h},
        {utc_seconds(2025, 7, 15, 12), -4h},
        {utc_seconds(2025, 3, 9, 6, 59, 59), -5h},
        {utc_seconds(2025, 3, 9, 7), -4h},
        {utc_seconds(2025, 11, 2, 5, 59, 59), -4h},
        {utc_seconds(2025, 11, 2, 6), -5h},
        // Before 1601 and after 30827 Windows has no date to write: UTC.
        {std::chrono::sys_days(std::chrono::year(1600) / 7 / 1), 0s},
        {std::chrono::sys_seconds(std::chrono::seconds(std::int64_t{1} << 40)), 0s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zone.offset_at(c.instant), c.offset) << c.instant.time_since_epoch().count();
}

// The C runtime reads the same system setting on its own; both readings agree across a year.
TEST(SystemTimeZone, TheSystemsZoneAgreesWithTheCRuntime) {
    const SystemTimeZone zone;
    for (unsigned month = 1; month <= 12; ++month) {
        const std::chrono::sys_seconds instant = utc_seconds(2025, month, 15, 12);
        const std::time_t seconds = static_cast<std::time_t>(instant.time_since_epoch().count());
        std::tm local{};
        ASSERT_EQ(_localtime64_s(&local, &seconds), 0);
        const std::chrono::seconds runtime_offset{_mkgmtime64(&local) - seconds};
        EXPECT_EQ(zone.offset_at(instant), runtime_offset) << "month " << month;
    }
}

} // namespace
} // namespace velmora::testing
