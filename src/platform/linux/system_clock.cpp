// The system clock and the local time zone (TZ and the tz database, through localtime_r).

#include "platform/linux/system_clock.h"

#include <ctime>

namespace velmora {

Instant SystemClock::now() const {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::chrono::seconds SystemTimeZone::offset_at(std::chrono::sys_seconds instant) const {
    std::time_t seconds = static_cast<std::time_t>(instant.time_since_epoch().count());
    std::tm local{};
    if (!::localtime_r(&seconds, &local))
        return std::chrono::seconds{0};
    return std::chrono::seconds{local.tm_gmtoff};
}

} // namespace velmora
