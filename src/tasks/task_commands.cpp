#include "tasks/task_commands.h"

#include "tasks/scheduler/schedule_rules.h"
#include "tasks/task_days.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace velmora {

namespace {

std::vector<ScheduledTaskItem>::iterator find_task(std::vector<ScheduledTaskItem>& tasks,
                                                   const std::string& id) {
    return std::find_if(tasks.begin(), tasks.end(),
                        [&](const ScheduledTaskItem& task) { return task.id == id; });
}

// After a successful registration: the entry exists, nothing failed, and the next run is the scheduler's
// when it answers. `enabled` is not taken from the answer: the task as given decides it.
void mark_registered(Scheduler& scheduler, ScheduledTaskItem& task) {
    task.windows_task_registered = true;
    task.last_error.reset();
    if (std::optional<TaskQueryInfo> answer = scheduler.query_scheduled_task(scheduler_task_name(task.id)))
        task.next_run = answer->next_run;
}

// A task whose days cannot be used has no entry: the one it may have (written by hand, or by a later
// version that reads its list otherwise) would fire on days nobody chose here. It is kept, and shown with
// the reason.
void keep_without_entry(Scheduler& scheduler, ScheduledTaskItem& task, std::string fault) {
    static_cast<void>(scheduler.delete_scheduled_task(scheduler_task_name(task.id)));
    task.windows_task_registered = false;
    task.next_run.reset();
    task.last_error = std::move(fault);
}

} // namespace

TaskCommands::TaskCommands(TaskStore& store, Scheduler& scheduler, const SettingsStore& settings,
                           PowerActions& power, Console& console)
    : m_store(store), m_scheduler(scheduler), m_settings(settings), m_power(power), m_console(console) {}

std::vector<ScheduledTaskItem> TaskCommands::get_tasks() {
    return m_store.load_tasks();
}

Result<std::vector<ScheduledTaskItem>> TaskCommands::save_tasks(std::vector<ScheduledTaskItem> task_items) {
    Result<std::vector<ScheduledTaskItem>> loaded = m_store.load_tasks_for_change();
    if (!loaded)
        return Error{loaded.error()};
    const std::vector<ScheduledTaskItem>& stored = *loaded;
    const std::string language = m_settings.load_settings().language;
    // A new or changed task must have a list of days that can be used; one kept unchanged from the file is
    // kept as it is, so that a list from elsewhere is never lost by saving the others.
    for (const ScheduledTaskItem& task : task_items) {
        std::optional<std::string> fault = task_days_fault(task, language);
        if (!fault)
            continue;
        auto old_task = std::find_if(stored.begin(), stored.end(), [&](const ScheduledTaskItem& existing) {
            return existing.id == task.id && existing.days == task.days && existing.repeat == task.repeat;
        });
        if (old_task == stored.end())
            return make_error(*fault);
    }
    for (const ScheduledTaskItem& old_task : stored) {
        if (find_task(task_items, old_task.id) == task_items.end())
            static_cast<void>(m_scheduler.delete_scheduled_task(scheduler_task_name(old_task.id)));
    }

    // Every task is registered again, disabled ones included: registration leaves them disabled.
    for (ScheduledTaskItem& task : task_items) {
        if (std::optional<std::string> fault = task_days_fault(task, language)) {
            keep_without_entry(m_scheduler, task, std::move(*fault));
            continue;
        }
        Result<std::string> registered = m_scheduler.register_scheduled_task(task);
        if (!registered) {
            // next_run keeps the value the page sent.
            task.windows_task_registered = false;
            task.last_error = registered.error();
            continue;
        }
        mark_registered(m_scheduler, task);
    }

    if (Status written = m_store.store_tasks(task_items); !written)
        return Error{written.error()};
    return task_items;
}

Result<ScheduledTaskItem> TaskCommands::add_or_update_task(ScheduledTaskItem task) {
    Result<std::vector<ScheduledTaskItem>> loaded = m_store.load_tasks_for_change();
    if (!loaded)
        return Error{loaded.error()};
    std::vector<ScheduledTaskItem>& tasks = *loaded;

    if (std::optional<std::string> fault = task_days_fault(task, m_settings.load_settings().language))
        return make_error(std::move(*fault));
    Result<std::string> registered = m_scheduler.register_scheduled_task(task);
    if (!registered)
        return Error{registered.error()};
    mark_registered(m_scheduler, task);

    if (auto existing = find_task(tasks, task.id); existing != tasks.end())
        *existing = task;
    else
        tasks.push_back(task);

    if (Status written = m_store.store_tasks(tasks); !written)
        return Error{written.error()};
    return task;
}

Status TaskCommands::delete_task(const std::string& id) {
    Result<std::vector<ScheduledTaskItem>> loaded = m_store.load_tasks_for_change();
    if (!loaded)
        return Error{loaded.error()};
    std::vector<ScheduledTaskItem>& tasks = *loaded;
    std::erase_if(tasks, [&](const ScheduledTaskItem& task) { return task.id == id; });
    static_cast<void>(m_scheduler.delete_scheduled_task(scheduler_task_name(id)));
    return m_store.store_tasks(tasks);
}

Result<ScheduledTaskItem> TaskCommands::toggle_task(const std::string& id, bool enabled) {
    Result<std::vector<ScheduledTaskItem>> loaded = m_store.load_tasks_for_change();
    if (!loaded)
        return Error{loaded.error()};
    std::vector<ScheduledTaskItem>& tasks = *loaded;
    auto found = find_task(tasks, id);
    if (found == tasks.end())
        return make_error("Task with ID " + id + " not found");

    ScheduledTaskItem task = *found;
    task.enabled = enabled;
    if (std::optional<std::string> fault = task_days_fault(task, m_settings.load_settings().language)) {
        // Switched on or off, it keeps no entry that could fire on days nobody chose.
        keep_without_entry(m_scheduler, task, std::move(*fault));
        *found = task;
        if (Status written = m_store.store_tasks(tasks); !written)
            return Error{written.error()};
        return task;
    }

    // An entry that exists only changes state. A missing one is created when the task is switched on; a
    // failure there is not recorded in last_error, which belongs to the registrations of add and save.
    const std::string entry = scheduler_task_name(id);
    if (m_scheduler.query_scheduled_task(entry))
        static_cast<void>(m_scheduler.change_scheduled_task_state(entry, enabled));
    else if (enabled)
        static_cast<void>(m_scheduler.register_scheduled_task(task));

    if (std::optional<TaskQueryInfo> answer = m_scheduler.query_scheduled_task(entry)) {
        task.windows_task_registered = true;
        task.next_run = answer->next_run;
    } else {
        // The next run stays as it was: only the registration flag follows the missing entry here.
        task.windows_task_registered = false;
    }

    *found = task;
    if (Status written = m_store.store_tasks(tasks); !written)
        return Error{written.error()};
    return task;
}

Result<std::string> TaskCommands::run_task_now(const std::string& id) {
    std::vector<ScheduledTaskItem> tasks = m_store.load_tasks();
    AppSettings settings = m_settings.load_settings();
    if (auto found = find_task(tasks, id); found != tasks.end())
        return execute_power_action(m_power, m_console, found->action, settings.forced_shutdown,
                                    settings.dry_run);
    return m_scheduler.run_scheduled_task(scheduler_task_name(id));
}

std::vector<std::string> TaskCommands::remove_orphaned_entries() {
    // Only against a list that could be read: an unusable file may well hold the tasks of those entries.
    Result<std::vector<ScheduledTaskItem>> stored = m_store.read_tasks_file();
    if (!stored)
        return {};
    std::vector<std::string> removed;
    for (const std::string& name : m_scheduler.task_entry_names()) {
        // A task whose days cannot be used keeps no entry either: it would fire on days nobody chose.
        const bool listed =
            std::any_of(stored->begin(), stored->end(), [&name](const ScheduledTaskItem& task) {
                return scheduler_task_name(task.id) == name && !task_days_fault(task, "en");
            });
        if (!listed && m_scheduler.delete_scheduled_task(name))
            removed.push_back(name);
    }
    return removed;
}

} // namespace velmora
