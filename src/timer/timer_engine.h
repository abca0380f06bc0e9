#pragma once

// The one timer of the process, its snapshot, and the lock that guards it.

#include "core/json.h"
#include "core/local_time.h"
#include "timer/timer_types.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

struct TimerEngine {
    TimerStatus status = TimerStatus::idle;
    TimerMode mode = TimerMode::countdown;
    PowerAction action = PowerAction::shutdown;
    std::uint64_t remaining_seconds = 0;
    std::uint64_t initial_seconds = 0;
    std::optional<LocalDateTime> target;
    std::optional<std::string> human_readable_target;
    std::optional<std::string> target_time_str;
    std::uint64_t idle_threshold_seconds = 0;
    std::uint64_t current_idle_seconds = 0;
    std::uint64_t elapsed_ticks = 0;
    // The last warning (timer/timer_warning.h): due once the running timer comes within its lead, shown
    // until withdrawn, and numbered so that changes decided in this order are carried out in it.
    bool warning_armed = false;
    bool warning_shown = false;
    std::uint64_t warning_revision = 0;
};

// The snapshot every timer command returns and "timer-tick" carries. A copy: it may be sent on any thread.
struct TimerState {
    TimerStatus status = TimerStatus::idle;
    TimerMode mode = TimerMode::countdown;
    PowerAction action = PowerAction::shutdown;
    std::uint64_t remaining_seconds = 0;
    std::uint64_t initial_seconds = 0;
    std::optional<LocalDateTime> target;
    std::optional<std::string> human_readable_target;
    std::optional<std::uint64_t> current_idle_seconds;

    friend bool operator==(const TimerState&, const TimerState&) = default;
};

// Taken with the timer lock held: current_idle_seconds is the field's value in idle mode, null otherwise.
TimerState take_snapshot(const TimerEngine& engine);

// The eight keys in their fixed order; target_timestamp in RFC 3339 form or null.
Json to_json(const TimerState& state);

// The timer behind its lock. No code takes the lock twice.
class SharedTimer {
public:
    std::mutex& lock() { return m_lock; }
    // Only with lock() held.
    TimerEngine& engine() { return m_engine; }

    TimerState snapshot() {
        std::lock_guard guard(m_lock);
        return take_snapshot(m_engine);
    }

private:
    std::mutex m_lock;
    TimerEngine m_engine;
};

} // namespace velmora
