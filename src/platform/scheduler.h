#pragma once

// The operating system's scheduler, which carries out tasks and the running timer while the program is not
// running. One port, two forms: schtasks.exe entries on Windows, systemd user timers on Linux. Every
// operation runs to completion on the calling thread.
//
// query_scheduled_task may be called from several threads at once: the task store runs up to eight queries
// of one load concurrently. Both forms are safe for that, as a query changes no member and only starts one
// child process through the process runner, which may be called from any number of threads at once.

#include "core/local_time.h"
#include "core/result.h"
#include "platform/power_action.h"
#include "tasks/scheduled_task.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The name of the running timer's mirror entry.
inline constexpr std::string_view timer_mirror_name = "Velmora_Timer";

// What a query answers: the entry's name, its next-run text and its status text, as the scheduler printed
// them.
struct TaskQueryInfo {
    std::string name;
    std::string next_run;
    std::string status;

    friend bool operator==(const TaskQueryInfo&, const TaskQueryInfo&) = default;
};

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Creates or replaces the task's entry ("Velmora_Task_" + id), then sets it enabled or disabled as the
    // task says.
    virtual Result<std::string> register_scheduled_task(const ScheduledTaskItem& task) = 0;
    // The operations below take an id or a full name: a text starting with "Velmora_" is used unchanged.
    // Nothing when the entry does not exist or cannot be read.
    virtual std::optional<TaskQueryInfo> query_scheduled_task(const std::string& id_or_name) = 0;
    virtual Result<std::string> delete_scheduled_task(const std::string& id_or_name) = 0;
    virtual Status change_scheduled_task_state(const std::string& id_or_name, bool enabled) = 0;
    virtual Result<std::string> run_scheduled_task(const std::string& id_or_name) = 0;
    // The full names of the task entries that exist ("Velmora_Task_" + id), in no particular order; empty
    // where the scheduler cannot list them.
    virtual std::vector<std::string> task_entry_names() { return {}; }
    // Registers (or replaces) the running timer's entry so that it fires at `target` and never before it.
    virtual Result<std::string> register_timer_task(PowerAction action, const LocalDateTime& target,
                                                    bool forced) = 0;
};

} // namespace velmora
