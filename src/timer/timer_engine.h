#pragma once

// The one timer of the process, its snapshot, and the lock that guards it.

#include "core/json.h"
#include "core/local_time.h"
#include "core/result.h"
#include "platform/process_watch.h"
#include "timer/timer_types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

// The program an after_program timer waits for, and the watch on its end (shared, so that the engine stays a
// copyable value).
struct AwaitedProgram {
    RunningProgram program;
    std::shared_ptr<WatchedProcess> watch;
    // Set by the pass that first sees the program gone: from then on the timer is a one-minute countdown.
    bool ended = false;
};

// After the awaited program has ended, the time left to stop the action.
inline constexpr std::uint64_t after_program_grace_seconds = 60;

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
    // Only for an after_program timer.
    std::optional<AwaitedProgram> program;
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
    // The awaited program of an after_program timer, and whether it has ended.
    std::optional<RunningProgram> program;
    bool program_ended = false;

    friend bool operator==(const TimerState&, const TimerState&) = default;
};

// Whether `engine` is an after_program timer whose program still runs: it has no end yet.
bool waits_for_program(const TimerEngine& engine);
// The same of a snapshot: one that names its program, which has not ended yet.
bool waits_for_program(const TimerState& state);
// Whether the watch of a waiting timer has seen its program end; a look never blocks.
bool awaited_program_has_ended(const TimerEngine& engine);

// Taken with the timer lock held: current_idle_seconds is the field's value in idle mode, null otherwise.
TimerState take_snapshot(const TimerEngine& engine);

// The eight keys in their fixed order; target_timestamp in RFC 3339 form or null. A timer waiting for a
// program has a ninth, "program": {"pid", "start_time", "name", "title" (null when it has none), "ended"};
// the other modes' snapshots keep their eight keys, which is what every reader of them knows.
Json to_json(const TimerState& state);
// One of the user's programs as list_programs answers it: {"pid", "start_time", "name", "title"}, the title
// null when the program has none.
Json to_json(const RunningProgram& program);
// Reads that form back; the title may be absent.
Result<RunningProgram> running_program_from_json(const Json& json);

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
