#pragma once

// The task commands of the page. Each one loads the list afresh (which refreshes every task from the
// scheduler), makes its scheduler calls in a fixed order, and writes the whole list back. Arguments arrive
// already read; a command fails only with the texts named below.

#include "core/result.h"
#include "platform/console.h"
#include "platform/scheduler.h"
#include "settings/settings_store.h"
#include "system/power.h"
#include "tasks/scheduled_task.h"
#include "tasks/task_store.h"

#include <string>
#include <vector>

namespace velmora {

class TaskCommands {
public:
    TaskCommands(TaskStore& store, Scheduler& scheduler, const SettingsStore& settings, PowerActions& power,
                 Console& console);

    // The refreshed list; never fails.
    std::vector<ScheduledTaskItem> get_tasks();

    // Every command below that changes the list fails with TaskStore::load_tasks_for_change's text, and
    // touches neither the file nor the scheduler, while the stored file cannot be used.

    // Replaces the list: deletes the entries of stored tasks whose id the new list lacks, registers every new
    // task in order (a failed registration is kept in the task as last_error, not as a failure of the
    // command), stores and returns the new list. Fails only with the file's error text.
    Result<std::vector<ScheduledTaskItem>> save_tasks(std::vector<ScheduledTaskItem> task_items);

    // Registers the task, then replaces the first stored task with its id in place or appends it. A failed
    // registration fails the command with its text and stores nothing.
    Result<ScheduledTaskItem> add_or_update_task(ScheduledTaskItem task);

    // Removes every task with the id and deletes its entry (result ignored). An unknown id is no error: the
    // entry deletion is still attempted and the file rewritten.
    Status delete_task(const std::string& id);

    // Sets the first task with the id enabled or disabled, in the list and in the scheduler (whose results
    // are ignored). Fails with "Task with ID {id} not found", or with the file's error text.
    Result<ScheduledTaskItem> toggle_task(const std::string& id, bool enabled);

    // Carries out a listed task's action at once with the stored forced_shutdown and dry_run and answers
    // with its outcome; an id the list does not know starts the scheduler entry of that name instead.
    Result<std::string> run_task_now(const std::string& id);

    // Deletes the scheduler's task entries whose task the stored list does not hold, or holds with days that
    // cannot be used: they would go on firing power actions that no list shows, or on days nobody chose.
    // Nothing is touched while the list cannot be read. Returns the names of the entries deleted.
    std::vector<std::string> remove_orphaned_entries();

private:
    TaskStore& m_store;
    Scheduler& m_scheduler;
    const SettingsStore& m_settings;
    PowerActions& m_power;
    Console& m_console;
};

} // namespace velmora
