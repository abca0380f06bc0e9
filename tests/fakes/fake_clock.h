#pragma once

// Stand-ins for the clock and the local time zone: a clock that moves only when a test moves it, a zone
// with one fixed offset, and a zone whose offset changes at listed instants (a daylight-saving zone).

#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora::testing {

// The instant of a civil date and time in UTC.
inline Instant utc_instant(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                           unsigned second = 0, std::uint32_t nanosecond = 0) {
    using namespace std::chrono;
    sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return Instant{date} + hours{hour} + minutes{minute} + seconds{second} + nanoseconds{nanosecond};
}

inline std::chrono::sys_seconds utc_seconds(int year, unsigned month, unsigned day, unsigned hour = 0,
                                            unsigned minute = 0, unsigned second = 0) {
    return std::chrono::floor<std::chrono::seconds>(utc_instant(year, month, day, hour, minute, second));
}

// Safe to read from a worker thread while the test sets or advances it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(Instant start = utc_instant(2025, 1, 1)) : m_now(start) {}

    Instant now() const override {
        std::lock_guard guard(m_lock);
        return m_now;
    }

    void set(Instant instant) {
        std::lock_guard guard(m_lock);
        m_now = instant;
    }

    void advance(std::chrono::nanoseconds step) {
        std::lock_guard guard(m_lock);
        m_now += step;
    }

private:
    mutable std::mutex m_lock;
    Instant m_now;
};

class FixedOffsetZone final : public TimeZone {
public:
    explicit FixedOffsetZone(std::chrono::seconds offset = std::chrono::seconds{0}) : m_offset(offset) {}

    std::chrono::seconds offset_at(std::chrono::sys_seconds) const override { return m_offset; }

private:
    std::chrono::seconds m_offset;
};

struct ZoneTransition {
    std::chrono::sys_seconds at; // first instant of the new offset
    std::chrono::seconds offset;
};

// The offset before the first transition is `initial_offset`; from each transition's instant on, its offset.
class TransitionZone final : public TimeZone {
public:
    TransitionZone(std::chrono::seconds initial_offset, std::vector<ZoneTransition> transitions)
        : m_initial_offset(initial_offset), m_transitions(std::move(transitions)) {
        std::sort(m_transitions.begin(), m_transitions.end(),
                  [](const ZoneTransition& a, const ZoneTransition& b) { return a.at < b.at; });
    }

    std::chrono::seconds offset_at(std::chrono::sys_seconds instant) const override {
        auto next =
            std::upper_bound(m_transitions.begin(), m_transitions.end(), instant,
                             [](std::chrono::sys_seconds at, const ZoneTransition& t) { return at < t.at; });
        return next == m_transitions.begin() ? m_initial_offset : std::prev(next)->offset;
    }

private:
    std::chrono::seconds m_initial_offset;
    std::vector<ZoneTransition> m_transitions;
};

// New York in 2025: -05:00, daylight saving (-04:00) from 2025-03-09 07:00 UTC (02:00 local jumps to 03:00)
// until 2025-11-02 06:00 UTC (02:00 local falls back to 01:00). Outside 2025 the offset stays -05:00.
inline TransitionZone new_york_2025_zone() {
    using std::chrono::hours;
    return TransitionZone(
        hours{-5}, {{utc_seconds(2025, 3, 9, 7), hours{-4}}, {utc_seconds(2025, 11, 2, 6), hours{-5}}});
}

} // namespace velmora::testing
