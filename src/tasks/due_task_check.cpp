#include "tasks/due_task_check.h"

#include "core/date_text.h"
#include "core/local_time.h"
#include "tasks/scheduler/schedule_rules.h"
#include "tasks/task_days.h"
#include "timer/texts.h"

#include <vector>

namespace velmora {

namespace {

// The texts of the current local minute that the due rules compare with.
struct Today {
    std::string time; // "%H:%M"
    std::string ymd;  // "%Y-%m-%d"
    std::string dmy;  // "%d/%m/%Y"
    unsigned weekday; // 0 = Sunday .. 6 = Saturday
};

bool is_one_off(const ScheduledTaskItem& task) {
    return task.repeat != "daily" && task.repeat != "weekdays" && task.repeat != days_repeat;
}

// The time of day is compared as text, so "7:30" never matches 07:30.
bool is_due(const ScheduledTaskItem& task, const Today& today) {
    if (!task.enabled || task.target_time != today.time)
        return false;
    // A list of days with a fault fires on no day.
    if (!is_one_off(task))
        return repeats_on(task, today.weekday);
    if (!task.target_date)
        return true;
    // Compared as text with today's two forms, not read as a date: "2025-3-7" never matches, although a
    // scheduler entry reads it as 7 March.
    std::string_view date = trim_ascii_space(*task.target_date);
    return date == today.ymd || date == today.dmy;
}

} // namespace

std::string task_notification_title(std::string_view language) {
    return language == "ar" ? "فيلمورا" : "Velmora";
}

std::string task_notification_body(const ScheduledTaskItem& task, std::string_view language) {
    return task.title + ": " + action_display_name(task.action, language);
}

void DueTaskCheck::check() {
    CivilTime now = civil_time(local_now(m_context.clock, m_context.zone));
    std::string minute_key = format_ymd(now) + " " + format_hh_mm(now);
    if (m_minute_key == minute_key)
        return;
    m_minute_key = minute_key;

    Today today{format_hh_mm(now), format_ymd(now), format_dmy(now), now.weekday};
    std::erase_if(m_fired_on, [&today](const auto& fired) { return fired.second != today.ymd; });
    std::vector<ScheduledTaskItem> tasks = m_context.store.load_tasks();
    bool changed = false;
    for (ScheduledTaskItem& task : tasks) {
        if (!is_due(task, today))
            continue;
        std::string& fired_on = m_fired_on[task.id + '\n' + task.target_time];
        if (fired_on == today.ymd)
            continue;
        fired_on = today.ymd;
        if (is_one_off(task)) {
            // Disabled before it fires, in the list and in the scheduler. Without the scheduler's half the
            // entry would stay ready, the next load would read that status and enable the task again, and a
            // one-off task without a date would then fire every day at its time. A failure leaves the entry
            // as it was; the stored list still holds the task disabled.
            task.enabled = false;
            changed = true;
            static_cast<void>(
                m_context.scheduler.change_scheduled_task_state(scheduler_task_name(task.id), false));
        }
        fire(task);
    }

    // The refreshed scheduler fields go with it. A failed store leaves the old file.
    if (changed)
        static_cast<void>(m_context.store.store_tasks(tasks));
}

void DueTaskCheck::fire(const ScheduledTaskItem& task) {
    AppSettings settings = m_context.settings.load_settings();
    m_context.notifier.notify(task_notification_title(settings.language),
                              task_notification_body(task, settings.language));
    m_context.events.emit("task-triggered", Json(task.id));
    static_cast<void>(execute_power_action(m_context.power, m_context.console, task.action,
                                           settings.forced_shutdown, settings.dry_run));
}

} // namespace velmora
