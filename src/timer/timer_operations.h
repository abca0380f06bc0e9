#pragma once

// The operations that start and steer the one timer, and the restore of a saved timer at start-up. Each
// takes the timer lock once, changes the timer, and returns the snapshot taken in that same lock hold. Side
// effects (keep-awake, the scheduler mirror, the saved file) are fire-and-forget: their failures are ignored
// and never undo the change. Every operation settles the last warning in the same lock hold and carries the
// change out after releasing the lock, so the warning follows the timer whoever changed it. The tray refresh
// and the notifications belong to the callers (TimerCommands, the tray) and happen after the lock is
// released.

#include "core/result.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/keep_awake.h"
#include "platform/process_watch.h"
#include "platform/scheduler.h"
#include "settings/settings_store.h"
#include "timer/active_schedule.h"
#include "timer/timer_engine.h"
#include "timer/timer_warning.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// Everything the timer operations and the worker reach; all of it outlives them.
struct TimerContext {
    SharedTimer& timer;
    const SettingsStore& settings;
    const Clock& clock;
    const TimeZone& zone;
    KeepAwake& keep_awake;
    Scheduler& scheduler;
    IdleSource& idle;
    // The user's programs, for the timer that acts when one ends.
    ProcessWatch& processes;
    ActiveScheduleFile& schedule_file;
    // Shows and withdraws the last warning as the timer changes; null for none.
    TimerWarning* warning;
};

// With the timer lock held, once the program an after_program timer waits for has ended: the timer becomes a
// countdown of after_program_grace_seconds from `now`, armed to show the last warning on the next pass.
// False, and nothing changed, when that end lies beyond the date range.
bool begin_program_grace(TimerEngine& engine, const LocalDateTime& now, const TimeZone& zone);

class TimerOperations {
public:
    explicit TimerOperations(TimerContext context) : m_context(context) {}

    // Runs for `seconds` from now. Refused (nothing happens) when the end lies beyond the date range. The
    // result's current_idle_seconds is the idle time measured now, not null.
    Result<TimerState> start_countdown(std::uint64_t seconds, PowerAction action);
    // Runs until the moment of compute_target(text). Refused with its text; the timer, the files and the
    // mirror are then untouched.
    Result<TimerState> start_specific_time(std::string_view text, PowerAction action);
    // Completes once the user has been idle for `seconds`. The mirror entry and the saved file of the timer
    // it replaces are deleted. Refused with idle_unavailable_text, and nothing else happens, when the idle
    // time cannot be read: a timer that could never see the user idle must not be promised.
    Result<TimerState> start_idle_timer(std::uint64_t seconds, PowerAction action);
    // Waits for the process `pid` to end (the one that started at `start_time`; without one, the one that
    // runs now), then counts down after_program_grace_seconds to the action with the last warning shown at
    // once. Refused, with the reason in the stored language and nothing else done, when that process no
    // longer runs (its id is free, or another process's now), is another user's or the system's, or cannot be
    // watched. The timer is saved with the program's identity, so a restart takes it up again while that same
    // process runs; it is never mirrored (it has no moment), and the mirror entry and saved file of the timer
    // it replaces are deleted, as for an idle timer.
    Result<TimerState> start_after_program(std::uint32_t pid, std::optional<std::uint64_t> start_time,
                                           PowerAction action);
    // Freezes a running timer and deletes its mirror entry and saved file (a restart while paused restores
    // nothing); the keep-awake request is released whatever the status was.
    TimerState pause();
    // Continues a paused timer for its frozen length from now; a countdown or clock-time timer gets its
    // mirror entry and saved file again, for the new end. One with 0 seconds left stays paused. Refused, with
    // the timer unchanged, when the new end lies beyond the date range.
    Result<TimerState> resume();
    // Adds `extra_seconds` to a running or paused timer (held at the largest value instead of wrapping), or
    // starts a countdown of that length with the stored last action when none runs. A running countdown or
    // clock-time timer is mirrored and saved again for its new end; a running idle timer, which ends on idle
    // time and not at a moment, has its mirror entry deleted, and so has an after_program timer in its last
    // minute. Refused, with the timer unchanged, when the new end lies beyond the date range, or while a
    // timer waits for its program (it has no end to move until the program has ended).
    Result<TimerState> postpone(std::uint64_t extra_seconds);
    // Back to idle, keeping mode and action; releases keep-awake, deletes the mirror and the saved file.
    TimerState cancel();

    // Takes up the saved timer at start-up: a countdown whose end has not come, or a clock-time timer for its
    // saved end when that is still to come (postponed or resumed), otherwise the next occurrence of its time.
    // A saved one-off moment (RFC 3339) that has passed is deleted like a passed countdown. A timer waiting
    // for a program waits again only while the very same process (id and start time) runs; otherwise its
    // file is deleted and nothing acts. Nothing when no timer was restored.
    std::optional<TimerState> restore_timer();

private:
    // Writes the saved file for the running countdown or clock-time timer `engine` (which has a target), with
    // the timer lock held.
    void save_running_timer(const TimerEngine& engine, const LocalDateTime& now);

    TimerContext m_context;
};

} // namespace velmora
