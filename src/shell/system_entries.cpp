/*
 * Takes the program's scheduler entries and its start at sign-in out of the system, going on past
 * failures and gathering them into one answer. The entry names are collected from three sources
 * before the first deletion.
 */
#include "shell/system_entries.h"

#include "platform/autostart.h"
#include "platform/scheduler.h"
#include "tasks/scheduler/schedule_rules.h"
#include "tasks/task_store.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velmora {

CommandLineAnswer remove_system_entries(Scheduler& scheduler, AutostartStore& autostart,
                                        const TaskStore& tasks) {
    std::vector<std::string> names{std::string(timer_mirror_name)};
    // An unreadable tasks file still leaves the entries the scheduler lists.
    if (Result<std::vector<ScheduledTaskItem>> stored = tasks.read_tasks_file()) {
        for (const ScheduledTaskItem& task : *stored)
            names.push_back(scheduler_task_name(task.id));
    }
    for (std::string& name : scheduler.task_entry_names())
        names.push_back(std::move(name));
    // A task that is both stored and scheduled comes in twice. std::unique drops only neighbouring
    // duplicates, so the sort must come first; a name left twice would be deleted twice.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    CommandLineAnswer answer;
    // One failure settles the exit status for the whole run, and later successes do not reset it.
    const auto stays = [&answer](const std::string& what, const std::string& why) {
        answer.exit_status = k_exit_refused;
        answer.err += "velmora: " + what + " stays: " + why + "\n";
    };
    for (const std::string& name : names) {
        if (Result<std::string> deleted = scheduler.delete_scheduled_task(name); !deleted)
            stays("the scheduler's entry " + name, deleted.error());
    }
    if (Status removed = autostart.set_autostart(false); !removed)
        stays("the start at sign-in", removed.error());
    return answer;
}

} // namespace velmora
