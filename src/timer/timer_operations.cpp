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

// The saved form of a timer that ends at `target`. Only a time of day repeats: a countdown and a one-off
// moment are not daily.
ActiveSchedule saved_schedule(TimerMode mode, PowerAction action, const std::optional<std::string>& text,
                              const LocalDateTime& target, std::uint64_t initial_seconds, bool is_daily,
                              const LocalDateTime& now) {
    ActiveSchedule schedule;
    schedule.mode = mode;
    schedule.action = action;
    schedule.target_time_str = text;
    schedule.target_timestamp = format_rfc3339(target);
    schedule.initial_seconds = initial_seconds;
    schedule.is_daily = is_daily;
    schedule.created_at = format_rfc3339(now);
    return schedule;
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
}

} // namespace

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

    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    set_running_to(engine, TimerMode::countdown, action, seconds, *target);
    engine.target_time_str.reset();
    // Written with the lock held, so that a concurrent cancel or completion never races this write.
    static_cast<void>(m_context.schedule_file.save(
        saved_schedule(TimerMode::countdown, action, std::nullopt, *target, seconds, false, now)));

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

    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    set_running_to(engine, TimerMode::specific_time, action, computed->seconds, computed->target);
    engine.target_time_str = std::string(text);
    static_cast<void>(m_context.schedule_file.save(
        saved_schedule(TimerMode::specific_time, action, engine.target_time_str, computed->target,
                       computed->seconds, !computed->absolute, now)));
    return take_snapshot(engine);
}

TimerState TimerOperations::start_idle_timer(std::uint64_t seconds, PowerAction action) {
    const AppSettings settings = m_context.settings.load_settings();
    if (settings.prevent_sleep)
        m_context.keep_awake.hold();

    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    const std::uint64_t idle = measure_idle(m_context.idle);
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
    // An idle timer has no moment to mirror. The entry of the countdown or clock-time timer it replaces
    // would still carry out that timer's action at its old moment, so it goes, whatever the sync setting.
    static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
    return take_snapshot(engine);
}

TimerState TimerOperations::pause() {
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    const bool was_running = engine.status == TimerStatus::running;
    if (was_running) {
        engine.status = TimerStatus::paused;
        engine.target.reset();
    }
    m_context.keep_awake.release();
    // A paused timer must never fire: its entry would still carry out the action at the old end, with the
    // program closed or not. Resume registers it again for the new end.
    if (was_running)
        static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
    return take_snapshot(engine);
}

Result<TimerState> TimerOperations::resume() {
    std::lock_guard guard(m_context.timer.lock());
    TimerEngine& engine = m_context.timer.engine();
    if (engine.status != TimerStatus::paused)
        return take_snapshot(engine);

    if (engine.mode == TimerMode::idle) {
        const std::uint64_t idle = measure_idle(m_context.idle);
        engine.status = TimerStatus::running;
        engine.current_idle_seconds = idle;
        engine.remaining_seconds =
            idle > engine.idle_threshold_seconds ? 0 : engine.idle_threshold_seconds - idle;
    } else {
        if (engine.remaining_seconds == 0)
            return take_snapshot(engine);
        const LocalDateTime now = local_now(m_context.clock, m_context.zone);
        std::optional<LocalDateTime> target = add_seconds(now, engine.remaining_seconds, m_context.zone);
        if (!target)
            return out_of_range();
        engine.target = *target;
        engine.status = TimerStatus::running;
        engine.human_readable_target = clock_text(*target);
    }

    const AppSettings settings = m_context.settings.load_settings();
    if (settings.prevent_sleep)
        m_context.keep_awake.hold();
    // The pause deleted the entry, and the resumed timer ends the paused length from now: the entry is
    // registered for that new end so that it neither fires before it nor is missing. An idle timer has no
    // end to mirror. Registered with the lock held, as Postpone does, so that a concurrent cancel or
    // completion, which deletes the entry, comes entirely before or after it.
    if (engine.target && settings.sync_with_task_scheduler)
        static_cast<void>(
            m_context.scheduler.register_timer_task(engine.action, *engine.target, settings.forced_shutdown));
    return take_snapshot(engine);
}

Result<TimerState> TimerOperations::postpone(std::uint64_t extra_seconds) {
    PowerAction last_action = PowerAction::shutdown;
    {
        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        const AppSettings settings = m_context.settings.load_settings();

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
            if (settings.sync_with_task_scheduler)
                static_cast<void>(m_context.scheduler.register_timer_task(engine.action, *target,
                                                                          settings.forced_shutdown));
            return take_snapshot(engine);
        }
        if (engine.status == TimerStatus::paused) {
            engine.remaining_seconds = saturating_add(engine.remaining_seconds, extra_seconds);
            engine.initial_seconds = saturating_add(engine.initial_seconds, extra_seconds);
            return take_snapshot(engine);
        }
        last_action = settings.last_action;
    }
    // Nothing runs: the postponement is a quick countdown, started once the lock is released because the
    // start takes it again.
    return start_countdown(extra_seconds, last_action);
}

TimerState TimerOperations::cancel() {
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

    m_context.keep_awake.release();
    static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
    m_context.schedule_file.remove();
    return take_snapshot(engine);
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
        if (!saved->target_timestamp)
            return std::nullopt;
        std::optional<LocalDateTime> moment = parse_rfc3339(*saved->target_timestamp);
        if (!moment)
            return std::nullopt;
        const LocalDateTime target = to_local(moment->instant, m_context.zone);
        if (target.instant <= now.instant) {
            m_context.schedule_file.remove();
            return std::nullopt;
        }
        const std::uint64_t seconds = whole_seconds_until(target, now);
        if (settings.prevent_sleep)
            m_context.keep_awake.hold();

        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        set_running_to(engine, TimerMode::countdown, saved->action, seconds, target);
        engine.initial_seconds = saved->initial_seconds;
        return take_snapshot(engine);
    }

    if (saved->mode == TimerMode::specific_time) {
        const std::string text = saved->target_time_str.value_or("00:00");
        Result<ComputedTarget> computed = compute_target(text, now, m_context.zone);
        if (!computed)
            return std::nullopt;
        // A one-off moment has no next occurrence: once it has passed, its timer is over, exactly as a
        // countdown whose end has passed. Restoring it would carry out its action again at every start.
        if (computed->absolute && computed->target.instant <= now.instant) {
            m_context.schedule_file.remove();
            return std::nullopt;
        }
        if (settings.prevent_sleep)
            m_context.keep_awake.hold();
        if (settings.sync_with_task_scheduler)
            static_cast<void>(m_context.scheduler.register_timer_task(saved->action, computed->target,
                                                                      settings.forced_shutdown));

        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        set_running_to(engine, TimerMode::specific_time, saved->action, computed->seconds, computed->target);
        engine.target_time_str = text;
        return take_snapshot(engine);
    }

    return std::nullopt;
}

} // namespace velmora
