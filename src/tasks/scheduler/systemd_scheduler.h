#pragma once

// The scheduler on a Linux desktop: systemd user timers. Each entry is a pair of unit files in the user's
// unit folder, <base>.timer firing <base>.service, driven with "systemctl --user". The core keeps seeing the
// Windows entry names: "Velmora_Task_<id>" is the unit base "velmora-task-<id>", "Velmora_Timer" is
// "velmora-timer".
//
// A task id becomes part of a file name and of a unit name, so only ids of 1 to 64 ASCII letters, digits,
// '-' and '_' are accepted; every operation refuses any other id before it touches a file or starts a
// process. No text from a task other than its checked id and time of day ever reaches a unit file.

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "platform/scheduler.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class SettingsStore;

// Whether `id` may name a unit: 1 to 64 characters, each an ASCII letter, digit, '-' or '_'.
bool is_safe_task_id(std::string_view id);

// The ExecStart value of an entry's service: a command with an absolute program path, chosen from the
// action and the two settings exactly as the Windows command line is. With `dry_run` every action is an
// echo of "[Velmora Dry Run] Scheduled action simulated"; `forced_shutdown` matters only for shutdown and
// restart.
std::string systemd_exec_start(PowerAction action, bool forced_shutdown, bool dry_run);

// The answer to a query of the entry `name` from the output of "systemctl --user show <timer>
// --property=LoadState,UnitFileState,NextElapseUSecRealtime" ("Key=Value" lines, any order, CR LF allowed):
// nothing unless LoadState is "loaded"; status "Ready" when UnitFileState is enabled or enabled-runtime,
// "Disabled" otherwise; the next-run text as printed, "N/A" when it is missing or empty.
std::optional<TaskQueryInfo> read_systemctl_show(std::string name, std::string_view output);

class SystemdScheduler final : public Scheduler {
public:
    // `unit_folder` is where the user manager looks for the user's own units (see systemd_user_unit_folder);
    // it is created when the first entry is written. Every reference must outlive this object.
    SystemdScheduler(std::filesystem::path unit_folder, ProcessRunner& processes,
                     const SettingsStore& settings, const Clock& clock, const TimeZone& zone);

    // Writes both unit files (each by temporary file and rename), reloads the user manager, then enables and
    // restarts the timer or disables and stops it as the task says; that last step's outcome is ignored.
    // A "once" task fires on the first date chosen as on Windows: its target_date (either form), else today
    // when target_time is still ahead, else tomorrow.
    Result<std::string> register_scheduled_task(const ScheduledTaskItem& task) override;
    // Status "Ready" when the timer is enabled, "Disabled" otherwise; the next-run text as systemctl prints
    // it, "N/A" when the timer has no next elapse. Nothing when the timer is not loaded.
    std::optional<TaskQueryInfo> query_scheduled_task(const std::string& id_or_name) override;
    // Disables and stops the timer, removes both unit files and reloads the user manager. An entry without
    // unit files is a success with "Task not found or already deleted: " and systemctl's text.
    Result<std::string> delete_scheduled_task(const std::string& id_or_name) override;
    Status change_scheduled_task_state(const std::string& id_or_name, bool enabled) override;
    // Queues a start of the entry's service and returns without waiting for the action.
    Result<std::string> run_scheduled_task(const std::string& id_or_name) override;
    // The task units in the unit folder ("velmora-task-<id>.timer"), as entry names.
    std::vector<std::string> task_entry_names() override;
    // Fires at the target's exact second, a fractional second rounded up, so the entry never fires before the
    // timer ends. The moment is written in UTC ("2025-11-02 06:30:00 UTC"), so a target inside the hour
    // repeated when the clocks go back is not read as its earlier occurrence. Task entries stay in local wall
    // time, as they follow the local clock.
    Result<std::string> register_timer_task(PowerAction action, const LocalDateTime& target,
                                            bool forced) override;

private:
    Status write_units(const std::string& unit_base, const std::string& description,
                       const std::string& exec_start, const std::string& on_calendar) const;
    // Runs "systemctl --user" with the arguments.
    Result<ProcessOutput> systemctl(std::vector<std::string> arguments);

    std::filesystem::path m_unit_folder;
    ProcessRunner& m_processes;
    const SettingsStore& m_settings;
    const Clock& m_clock;
    const TimeZone& m_zone;
};

} // namespace velmora
