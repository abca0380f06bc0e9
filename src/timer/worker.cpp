#include "timer/worker.h"

#include "settings/app_settings.h"
#include "timer/compute_target.h"
#include "timer/texts.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace velmora {

namespace {

// What a completing pass captured under the lock for the steps that follow without it.
struct Completion {
    PowerAction action;
    bool forced_shutdown;
    bool dry_run;
};

} // namespace

std::string completion_notification_body(PowerAction action, bool dry_run, std::string_view language) {
    const std::string name = action_display_name(action, language);
    if (uses_english_templates(language))
        return dry_run ? "Timer completed! [Dry Run] Simulated: " + name
                       : "Timer completed! Executing: " + name + " now...";
    return dry_run ? "انتهى المؤقت! [وضع تجريبي] تم محاكاة: " + name
                   : "انتهى المؤقت! يجري الآن تنفيذ: " + name + "...";
}

TimerWorker::TimerWorker(TimerContext context, TimerWorkerServices services, TrayRefresher* tray,
                         std::function<void()> due_task_check)
    : m_context(context), m_services(services), m_tray(tray), m_due_task_check(std::move(due_task_check)) {}

void TimerWorker::pass() {
    std::optional<TimerState> snapshot;
    std::optional<Completion> completion;
    bool volume_step_is_due = false;
    std::optional<WarningChange> warning;
    {
        std::lock_guard guard(m_context.timer.lock());
        TimerEngine& engine = m_context.timer.engine();
        if (engine.status == TimerStatus::running) {
            ++engine.elapsed_ticks;
            const LocalDateTime now = local_now(m_context.clock, m_context.zone);
            if (waits_for_program(engine)) {
                // A look at the watch never blocks. Once the program is gone the last minute starts, and a
                // restart has nothing left to take up.
                if (awaited_program_has_ended(engine) && begin_program_grace(engine, now, m_context.zone))
                    m_context.schedule_file.remove();
            } else if (engine.mode == TimerMode::idle) {
                const std::uint64_t idle = m_context.idle.idle_seconds().value_or(0);
                engine.current_idle_seconds = idle;
                engine.remaining_seconds =
                    idle > engine.idle_threshold_seconds ? 0 : engine.idle_threshold_seconds - idle;
            } else if (engine.target) {
                // The remaining time follows the wall clock, so time spent asleep counts as elapsed.
                engine.remaining_seconds = whole_seconds_until(*engine.target, now);
            }

            const AppSettings settings = m_context.settings.load_settings();
            volume_step_is_due = volume_step_due(engine, settings);

            if (engine.remaining_seconds == 0) {
                engine.status = TimerStatus::completed;
                completion = Completion{engine.action, settings.forced_shutdown, settings.dry_run};
                m_context.keep_awake.release();
                static_cast<void>(m_context.scheduler.delete_scheduled_task(std::string(timer_mirror_name)));
                settle_saved_timer(engine, now);
            }
            warning = settle_warning(engine, WarningStep::pass);
            snapshot = take_snapshot(engine);
        }
    }

    // Before the tick, so that the page learns of the warning no later than of the time it names, and a
    // completion's warning is gone before the completion is announced.
    if (m_context.warning != nullptr)
        m_context.warning->apply(warning);

    if (snapshot) {
        if (volume_step_is_due) {
            const AppSettings settings = m_context.settings.load_settings();
            static_cast<void>(m_services.volume.volume_step(settings.volume_decrease_percentage,
                                                            settings.volume_decrease_min_level));
        }
        m_services.events.emit("timer-tick", to_json(*snapshot));
        if (TrayRefresher* tray = m_tray.load())
            tray->refresh_tray(*snapshot);
    }

    if (completion) {
        const AppSettings settings = m_context.settings.load_settings();
        m_services.notifier.notify(
            std::string(product_title(settings.language)),
            completion_notification_body(completion->action, completion->dry_run, settings.language));
        m_services.events.emit("timer-finished", Json(std::string(variant_name(completion->action))));
        static_cast<void>(execute_power_action(m_services.power, m_services.console, completion->action,
                                               completion->forced_shutdown, completion->dry_run));
    }

    if (m_due_task_check)
        m_due_task_check();
}

void TimerWorker::settle_saved_timer(const TimerEngine& engine, const LocalDateTime& now) {
    if (engine.mode != TimerMode::specific_time) {
        m_context.schedule_file.remove();
        return;
    }
    if (!engine.target_time_str)
        return;
    // The next occurrence is the first one strictly after the end that has just come. The timer completes
    // when less than a second is left, so counted from now today's time may still lie ahead, a fraction of
    // a second away; and a postponed or resumed timer ends after its clock time.
    const LocalDateTime after = engine.target && engine.target->instant > now.instant ? *engine.target : now;
    Result<ComputedTarget> next = compute_target(*engine.target_time_str, after, m_context.zone);
    if (!next)
        return; // The file keeps its old content; the timer still completes.
    if (next->absolute) {
        // A one-off moment has no next occurrence. Saving it again would make every later start restore a
        // passed moment and carry out the action at once.
        m_context.schedule_file.remove();
        return;
    }
    ActiveSchedule schedule;
    schedule.mode = TimerMode::specific_time;
    schedule.action = engine.action;
    schedule.target_time_str = engine.target_time_str;
    schedule.target_timestamp = format_rfc3339(next->target);
    schedule.initial_seconds = 86'400;
    schedule.is_daily = true;
    schedule.created_at = format_rfc3339(now);
    static_cast<void>(m_context.schedule_file.save(schedule));
}

void TimerWorker::run_forever() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The worker runs for the life of the process: a pass that fails in an unforeseen way is dropped and
        // the next one follows, instead of ending the thread and with it the program.
        try {
            pass();
        } catch (...) {
        }
    }
}

} // namespace velmora
