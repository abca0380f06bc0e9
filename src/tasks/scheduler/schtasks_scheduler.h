#pragma once

// The scheduler as Windows keeps it: entries of the Task Scheduler, each operation one or more runs of its
// command-line tool "schtasks.exe" through the process runner. The tool's own texts are passed on as it
// printed them.

#include "platform/scheduler.h"
#include "tasks/scheduler/schedule_rules.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class Clock;
class SettingsStore;
class TimeZone;

// The command line an entry runs (its "/tr" value). With dry_run every action runs the same harmless echo;
// forced_shutdown matters only for shutdown and restart.
std::string task_command_line(PowerAction action, bool forced_shutdown, bool dry_run);

// The answer to a query from the tool's output of "/query /tn <name> /fo csv /nh": its first line holds the
// quoted fields "name","next run","status" (further fields ignored, CR LF allowed). The name loses its
// folder's leading backslashes; nothing when the line has fewer than three fields.
std::optional<TaskQueryInfo> read_schtasks_query(std::string_view output);

// The task entries in the tool's output of "/query /fo csv /nh", which lists every entry of every folder: the
// names of the root folder's entries that start with the task prefix, each once, in the order met.
std::vector<std::string> read_schtasks_task_names(std::string_view output);

class SchtasksScheduler final : public Scheduler {
public:
    // The settings are read at every registration (dry_run, forced_shutdown); the clock and zone give the
    // local "now" that dates a one-off task without a day. Every reference must outlive this object.
    SchtasksScheduler(ProcessRunner& processes, const SettingsStore& settings, const Clock& clock,
                      const TimeZone& zone);

    // A one-off entry whose first date the tool rejects for its order (its message names "mm/dd/yyyy") is
    // created once more with the date written month first. After a creation the entry is enabled or
    // disabled as the task says; the outcome of that step does not change the result.
    Result<std::string> register_scheduled_task(const ScheduledTaskItem& task) override;
    std::optional<TaskQueryInfo> query_scheduled_task(const std::string& id_or_name) override;
    // An entry the tool cannot delete (normally one that does not exist) is a success with the tool's error
    // output in the text.
    Result<std::string> delete_scheduled_task(const std::string& id_or_name) override;
    Status change_scheduled_task_state(const std::string& id_or_name, bool enabled) override;
    Result<std::string> run_scheduled_task(const std::string& id_or_name) override;
    // Nothing when the tool cannot list the entries.
    std::vector<std::string> task_entry_names() override;
    // The tool takes whole minutes, so the entry is created for the first whole local minute at or after
    // `target`: it may fire up to a minute after the timer ends, never before it.
    Result<std::string> register_timer_task(PowerAction action, const LocalDateTime& target,
                                            bool forced) override;

private:
    Result<ProcessOutput> run_tool(const std::vector<std::string>& arguments);

    ProcessRunner& m_processes;
    const SettingsStore& m_settings;
    const Clock& m_clock;
    const TimeZone& m_zone;
};

} // namespace velmora
