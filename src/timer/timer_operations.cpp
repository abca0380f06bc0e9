#include "timer/timer_operations.h"

#include "timer/compute_target.h"
#include "timer/texts.h"

#include <limits>
#include <mutex>
#include <string>

namespace velmora {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    return b > largest - a ? largest : a + b;
}

std::uint64_t measure_idle(IdleSource& idle) {
    return idle.idle_seconds().value_or(0);
}

Error out_of_range() {
    return make_error(std::string(out_of_range_text));
}

// Only a time of day repeats: a countdown and a one-off moment (RFC 3339) are not daily.
bool is_daily_timer(const TimerEngine& engine) {
    return engine.mode == TimerMode::specific_time && engine.target_time_str &&
           !parse_rfc3339(*engine.target_time_str);
}

// The saved end moment in local time; nothing when it is absent or not a valid RFC 3339 date-time.
std::optional<LocalDateTime> saved_moment(const ActiveSchedule& saved, const TimeZone& zone) {
    if (!saved.target_timestamp)
        return std::nullopt;
    std::optional<LocalDateTime> moment = parse_rfc3339(*saved.target_timestamp);
    if (!moment)
        return std::nullopt;
    return to_local(moment->instant, zone);
}

void set_running_to(TimerEngine& engine, TimerMode mode, PowerAction action, std::uint64_t seconds,
                    const LocalDateTime& target) {
    engine.status = TimerStatus::running;
    engine.mode = mode;
    engine.action = action;
    engine.remaining_seconds = seconds;
    engine.initial_seconds = seconds;
    engine.target = target;
    engine.human_readable_target = clock_text(target);
    engine.elapsed_ticks = 0;
    engine.program.reset();
}

// The waiting timer for `program`, with the lock held.
void set_waiting_for(TimerEngine& engine, AwaitedProgram program, PowerAction action,
                     std::string_view language) {
    engine.status = TimerStatus::running;
    engine.mode = TimerMode::after_program;
    engine.action = action;
    // What will be left once the program has ended; it does not count down while the program runs.
    engine.remaining_seconds = after_program_grace_seconds;
    engine.initial_seconds = after_program_grace_seconds;
    engine.target.reset();
    engine.target_time_str.reset();
    engine.idle_threshold_seconds = 0;
    engine.current_idle_seconds = 0;
    engine.human_readable_target = after_program_target_text(program.program.name, language);
    engine.elapsed_ticks = 0;
    engine.program = std::move(program);
}

ActiveSchedule waiting_schedule(const TimerEngine& engine, const LocalDateTime& now) {
    ActiveSchedule schedule;
    schedule.mode = TimerMode::after_program;
    schedule.action = engine.action;
    schedule.initial_seconds = engine.initial_seconds;
    schedule.created_at = format_rfc3339(now);
    RunningProgram saved = engine.program->program;
    saved.title.clear();
    schedule.program = std::move(saved);
    return schedule;
}

// Declared before the lock guard, so that it ends after the guard: the warning change settled under the lock
// is carried out once the lock is released, after the snapshot that is returned was taken.
class WarningAfterLock {
public:
    explicit WarningAfterLock(TimerWarning* warning) : m_warning(warning) {}
    WarningAfterLock(const WarningAfterLock&) = delete;
    WarningAfterLock& operator=(const WarningAfterLock&) = delete;
    ~WarningAfterLock() {
        if (m_warning == nullptr)
            return;
        // Like every other side effect of an operation, a failing warning never undoes the change.
        try {
            m_warning->apply(m_change);
        } catch (...) {
        }
    }

    void settle(TimerEngine& engine, WarningStep step) { m_change = settle_warning(engine, step); }

private:
    TimerWarning* m_warning;
    std::optional<WarningChange> m_change;
};

} // namespace

bool begin_program_grace(TimerEngine& engine, const LocalDateTime& now, const TimeZone& zone) {
    std::optional<LocalDateTime> target = add_seconds(now, after_program_grace_seconds, zone);
    if (!target || !engine.program)
        return false;
    engine.program->ended = true;
    // Nothing more to see: the process (a pidfd, a handle) is let go now rather than with the timer.
    engine.program->watch.reset();
    engine.remaining_seconds = after_program_grace_seconds;
    engine.initial_seconds = after_program_grace_seconds;
    engine.target = *target;
    engine.human_readable_target = clock_text(*target);
    engine.elapsed_ticks = 0;
    // The warning comes with the minute, not only once a timer has come there from further away.
    engine.warning_armed = true;
    return true;
}

Result<TimerState> TimerOperations::start_countdown(std::uint64_t seconds, PowerAction action) {
    const LocalDateTime now = local_now(m_context.clock, m_context.zone);
    std::optional<LocalDateTime> target = add_seconds(now, seconds, m_context.zone);
    if (!target)
        return out_of_range();

    const AppSettings settings = m_context.settings.load_settings();
    if (settings.prevent_sleep)
        m_context.keep_awake.hold();
    // The mirror is registered before the lock is taken: it starts a child process.
    if (settings.sync_with_task_scheduler)
        static_cast<void>(m_context.scheduler.register_timer_task(action, *target, settings.forced_shutdown));

    WarningAfterLock warning(m_context.warning);
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    set_running_to(engine, TimerMode::countdown, action, seconds, *target);
    engine.target_time_str.reset();
    save_running_timer(engine, now);
    warning.settle(engine, WarningStep::new_run);

    TimerState state = take_snapshot(engine);
    state.current_idle_seconds = measure_idle(m_context.idle);
    return state;
}

Result<TimerState> TimerOperations::start_specific_time(std::string_view text, PowerAction action) {
    const LocalDateTime now = local_now(m_context.clock, m_context.zone);
    Result<ComputedTarget> computed = compute_target(text, now, m_context.zone);
    if (!computed)
        return Error{computed.error()};

    const AppSettings settings = m_context.settings.load_settings();
    if (settings.prevent_sleep)
        m_context.keep_awake.hold();
    if (settings.sync_with_task_scheduler)
        static_cast<void>(
            m_context.scheduler.register_timer_task(action, computed->target, settings.forced_shutdown));

    WarningAfterLock warning(m_context.warning);
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    set_running_to(engine, TimerMode::specific_time, action, computed->seconds, computed->target);
    engine.target_time_str = std::string(text);
    save_running_timer(engine, now);
    warning.settle(engine, WarningStep::new_run);
    return take_snapshot(engine);
}

Result<TimerState> TimerOperations::start_after_program(std::uint32_t pid,
                                                        std::optional<std::uint64_t> start_time,
                                                        PowerAction action) {
    const AppSettings settings = m_context.settings.load_settings();
    const auto refused = [&](const ProcessRefusal& refusal) {
        return make_error(process_refusal_text(refusal, settings.language));
    };
    ProcessResult<RunningProgram> found = m_context.processes.find_program(pid);
    if (!found)
        return refused(found.error());
    // The id is another process's now: the one chosen has ended.
    if (start_time && found->identity.start_time != *start_time)
        return refused(ProcessRefusal{ProcessRefusal::Reason::not_running, pid, {}, {}});
    ProcessResult<std::unique_ptr<WatchedProcess>> watch = m_context.processes.watch(found->identity);
    if (!watch)
        return refused(watch.error());
    if (settings.prevent_sleep)
        m_context.keep_awake.hold();

    const LocalDateTime now = local_now(m_context.clock, m_context.zone);
    WarningAfterLock warning(m_context.warning);
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    set_waiting_for(engine, AwaitedProgram{*found, std::shared_ptr<WatchedProcess>(std::move(*watch)), false},
                    action, settings.language);
    // No moment to mirror: the entry of the timer it replaces would still act at that timer's moment.
    static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
    static_cast<void>(m_context.schedule_file.save(waiting_schedule(engine, now)));
    warning.settle(engine, WarningStep::new_run);
    return take_snapshot(engine);
}

Result<TimerState> TimerOperations::start_idle_timer(std::uint64_t seconds, PowerAction action) {
    const AppSettings settings = m_context.settings.load_settings();
    const std::optional<std::uint64_t> measured = m_context.idle.idle_seconds();
    if (!measured)
        return make_error(std::string(idle_unavailable_text(settings.language)));
    if (settings.prevent_sleep)
        m_context.keep_awake.hold();

    WarningAfterLock warning(m_context.warning);
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    const std::uint64_t idle = *measured;
    engine.status = TimerStatus::running;
    engine.mode = TimerMode::idle;
    engine.action = action;
    engine.initial_seconds = seconds;
    engine.idle_threshold_seconds = seconds;
    engine.current_idle_seconds = idle;
    engine.remaining_seconds = idle > seconds ? 0 : seconds - idle;
    engine.target.reset();
    engine.target_time_str.reset();
    engine.human_readable_target = idle_target_text(seconds, settings.language);
    engine.elapsed_ticks = 0;
    engine.program.reset();
    // An idle timer has no moment to mirror and is never saved. The entry and the saved file of the
    // countdown or clock-time timer it replaces would still carry out that timer's action at its old moment
    // (the entry with the program closed or not, the file at the next start), so both go, whatever the sync
    // setting.
    static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
    m_context.schedule_file.remove();
    warning.settle(engine, WarningStep::new_run);
    return take_snapshot(engine);
}

TimerState TimerOperations::pause() {
    WarningAfterLock warning(m_context.warning);
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    const bool was_running = engine.status == TimerStatus::running;
    if (was_running) {
        engine.status = TimerStatus::paused;
        engine.target.reset();
    }
    m_context.keep_awake.release();
    // A paused timer must never fire: its entry would still carry out the action at the old end, with the
    // program closed or not, and its saved file would bring it back running at the next start (the file
    // has no paused state). Resume registers and saves it again for the new end; a restart while paused
    // restores nothing.
    if (was_running) {
        static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
        m_context.schedule_file.remove();
    }
    warning.settle(engine, WarningStep::change);
    return take_snapshot(engine);
}

Result<TimerState> TimerOperations::resume() {
    WarningAfterLock warning(m_context.warning);
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    if (engine.status != TimerStatus::paused)
        return take_snapshot(engine);

    std::optional<LocalDateTime> now;
    // Saved again for a restart: only a waiting timer, whose program still runs.
    bool save_waiting = false;
    if (waits_for_program(engine)) {
        if (awaited_program_has_ended(engine)) {
            // It ended while the timer was paused: the last minute starts now, with its warning.
            if (!begin_program_grace(engine, local_now(m_context.clock, m_context.zone), m_context.zone))
                return out_of_range();
        } else {
            save_waiting = true;
        }
        engine.status = TimerStatus::running;
    } else if (engine.mode == TimerMode::idle) {
        const std::uint64_t idle = measure_idle(m_context.idle);
        engine.status = TimerStatus::running;
        engine.current_idle_seconds = idle;
        engine.remaining_seconds =
            idle > engine.idle_threshold_seconds ? 0 : engine.idle_threshold_seconds - idle;
    } else {
        if (engine.remaining_seconds == 0)
            return take_snapshot(engine);
        now = local_now(m_context.clock, m_context.zone);
        std::optional<LocalDateTime> target = add_seconds(*now, engine.remaining_seconds, m_context.zone);
        if (!target)
            return out_of_range();
        engine.target = *target;
        engine.status = TimerStatus::running;
        engine.human_readable_target = clock_text(*target);
        // A program's last minute warns again, however little of it is left: the warning is how the action
        // can still be stopped.
        if (engine.mode == TimerMode::after_program)
            engine.warning_armed = true;
    }

    const AppSettings settings = m_context.settings.load_settings();
    if (settings.prevent_sleep)
        m_context.keep_awake.hold();
    // The pause deleted the entry and the saved file, and the resumed timer ends the paused length from now:
    // both are written for that new end, so that the entry neither fires before it nor is missing and a
    // restart takes the timer up again. An idle timer has no end to mirror and is never saved. Done with
    // the lock held, as Postpone does, so that a concurrent cancel or completion, which deletes both, comes
    // entirely before or after.
    if (save_waiting)
        static_cast<void>(m_context.schedule_file.save(
            waiting_schedule(engine, local_now(m_context.clock, m_context.zone))));
    if (now && engine.mode != TimerMode::after_program) {
        if (settings.sync_with_task_scheduler)
            static_cast<void>(m_context.scheduler.register_timer_task(engine.action, *engine.target,
                                                                      settings.forced_shutdown));
        save_running_timer(engine, *now);
    }
    warning.settle(engine, WarningStep::change);
    return take_snapshot(engine);
}

Result<TimerState> TimerOperations::postpone(std::uint64_t extra_seconds) {
    PowerAction last_action = PowerAction::shutdown;
    {
        WarningAfterLock warning(m_context.warning);
        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        const AppSettings settings = m_context.settings.load_settings();

        if ((engine.status == TimerStatus::running || engine.status == TimerStatus::paused) &&
            waits_for_program(engine)) {
            const std::string name = engine.program ? engine.program->program.name : std::string();
            return make_error(postpone_while_waiting_text(name, settings.language));
        }
        if (engine.status == TimerStatus::running) {
            const std::uint64_t remaining = saturating_add(engine.remaining_seconds, extra_seconds);
            std::optional<LocalDateTime> target;
            if (engine.target) {
                target = add_seconds(*engine.target, extra_seconds, m_context.zone);
            } else {
                // A running idle timer has no end moment; it gets one from its new remaining time.
                target = add_seconds(local_now(m_context.clock, m_context.zone), remaining, m_context.zone);
            }
            if (!target)
                return out_of_range();
            engine.remaining_seconds = remaining;
            engine.initial_seconds = saturating_add(engine.initial_seconds, extra_seconds);
            engine.target = *target;
            engine.human_readable_target = clock_text(*target);
            if (engine.mode == TimerMode::idle || engine.mode == TimerMode::after_program) {
                // The idle timer's new target is only a text until the next tick: it still ends on idle
                // time, not at a moment, so no entry may carry out its action at that moment. A program's
                // last minute is never mirrored nor saved: its program is gone, so a restart drops it.
                static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
            } else {
                if (settings.sync_with_task_scheduler)
                    static_cast<void>(m_context.scheduler.register_timer_task(engine.action, *target,
                                                                              settings.forced_shutdown));
                // A restart takes the timer up again towards its new end, not the one it had before.
                save_running_timer(engine, local_now(m_context.clock, m_context.zone));
            }
            warning.settle(engine, WarningStep::change);
            return take_snapshot(engine);
        }
        if (engine.status == TimerStatus::paused) {
            engine.remaining_seconds = saturating_add(engine.remaining_seconds, extra_seconds);
            engine.initial_seconds = saturating_add(engine.initial_seconds, extra_seconds);
            warning.settle(engine, WarningStep::change);
            return take_snapshot(engine);
        }
        last_action = settings.last_action;
    }
    // Nothing runs: the postponement is a quick countdown, started once the lock is released because the
    // start takes it again.
    return start_countdown(extra_seconds, last_action);
}

TimerState TimerOperations::cancel() {
    WarningAfterLock warning(m_context.warning);
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    engine.status = TimerStatus::idle;
    engine.remaining_seconds = 0;
    engine.initial_seconds = 0;
    engine.idle_threshold_seconds = 0;
    engine.current_idle_seconds = 0;
    engine.elapsed_ticks = 0;
    engine.target.reset();
    engine.human_readable_target.reset();
    engine.target_time_str.reset();
    engine.program.reset();

    m_context.keep_awake.release();
    static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
    m_context.schedule_file.remove();
    warning.settle(engine, WarningStep::change);
    return take_snapshot(engine);
}

void TimerOperations::save_running_timer(const TimerEngine& engine, const LocalDateTime& now) {
    ActiveSchedule schedule;
    schedule.mode = engine.mode;
    schedule.action = engine.action;
    schedule.target_time_str = engine.target_time_str;
    schedule.target_timestamp = format_rfc3339(*engine.target);
    schedule.initial_seconds = engine.initial_seconds;
    schedule.is_daily = is_daily_timer(engine);
    schedule.created_at = format_rfc3339(now);
    // Written with the lock held, so that a concurrent cancel or completion never races this write.
    static_cast<void>(m_context.schedule_file.save(schedule));
}

std::optional<TimerState> TimerOperations::restore_timer() {
    const AppSettings settings = m_context.settings.load_settings();
    if (!settings.restore_timer_on_startup)
        return std::nullopt;
    std::optional<ActiveSchedule> saved = m_context.schedule_file.read();
    if (!saved)
        return std::nullopt;
    const LocalDateTime now = local_now(m_context.clock, m_context.zone);

    if (saved->mode == TimerMode::countdown) {
        std::optional<LocalDateTime> target = saved_moment(*saved, m_context.zone);
        if (!target)
            return std::nullopt;
        if (target->instant <= now.instant) {
            m_context.schedule_file.remove();
            return std::nullopt;
        }
        const std::uint64_t seconds = whole_seconds_until(*target, now);
        if (settings.prevent_sleep)
            m_context.keep_awake.hold();

        WarningAfterLock warning(m_context.warning);
        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        set_running_to(engine, TimerMode::countdown, saved->action, seconds, *target);
        engine.initial_seconds = saved->initial_seconds;
        warning.settle(engine, WarningStep::new_run);
        return take_snapshot(engine);
    }

    if (saved->mode == TimerMode::specific_time) {
        const std::string text = saved->target_time_str.value_or("00:00");
        Result<ComputedTarget> computed = compute_target(text, now, m_context.zone);
        if (!computed)
            return std::nullopt;
        // A saved end still to come is the timer's own end as the user last set it: a postponed or resumed
        // clock-time timer ends later than its clock time, and must not come back earlier than that. Without
        // one the timer is set for the next occurrence of its clock time.
        ComputedTarget chosen = *computed;
        std::optional<LocalDateTime> saved_end = saved_moment(*saved, m_context.zone);
        if (saved_end && saved_end->instant > now.instant) {
            chosen.target = *saved_end;
            chosen.seconds = whole_seconds_until(*saved_end, now);
        } else if (chosen.absolute && chosen.target.instant <= now.instant) {
            // A one-off moment has no next occurrence: once it has passed, its timer is over, exactly as a
            // countdown whose end has passed. Restoring it would carry out its action again at every start.
            m_context.schedule_file.remove();
            return std::nullopt;
        }
        if (settings.prevent_sleep)
            m_context.keep_awake.hold();
        if (settings.sync_with_task_scheduler)
            static_cast<void>(m_context.scheduler.register_timer_task(saved->action, chosen.target,
                                                                      settings.forced_shutdown));

        WarningAfterLock warning(m_context.warning);
        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        set_running_to(engine, TimerMode::specific_time, saved->action, chosen.seconds, chosen.target);
        engine.target_time_str = text;
        warning.settle(engine, WarningStep::new_run);
        return take_snapshot(engine);
    }

    if (saved->mode == TimerMode::after_program) {
        // Only the very process that was chosen: an id used again since by another one is refused by the
        // watch, which compares the start time. A program that has ended while Velmora was not running is
        // not acted on late.
        ProcessResult<std::unique_ptr<WatchedProcess>> watch =
            saved->program ? m_context.processes.watch(saved->program->identity)
                           : ProcessResult<std::unique_ptr<WatchedProcess>>(ProcessRefusal{});
        if (!watch) {
            m_context.schedule_file.remove();
            return std::nullopt;
        }
        if (settings.prevent_sleep)
            m_context.keep_awake.hold();

        WarningAfterLock warning(m_context.warning);
        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        set_waiting_for(
            engine,
            AwaitedProgram{*saved->program, std::shared_ptr<WatchedProcess>(std::move(*watch)), false},
            saved->action, settings.language);
        warning.settle(engine, WarningStep::new_run);
        return take_snapshot(engine);
    }

    return std::nullopt;
}

} // namespace velmora
