#pragma once

// One scheduled task: a power action at a time of day, repeated daily, on weekdays, on chosen days of the
// week, or once.

#include "core/json.h"
#include "core/result.h"
#include "platform/power_action.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct ScheduledTaskItem {
    std::string id;
    std::string title;
    PowerAction action = PowerAction::shutdown;
    std::string target_time;                // "%H:%M" as the page gives it
    std::optional<std::string> target_date; // "%Y-%m-%d" (or "%d/%m/%Y"), one-off tasks only
    std::string repeat;                     // "daily", "weekdays", "days", anything else behaves as "once"
    bool enabled = true;
    bool windows_task_registered = false;
    std::string created_at;
    std::optional<std::string> next_run;
    std::optional<std::string> last_error;
    // For repeat "days": the days' names (tasks/task_days.h). Absent for the other repeats, and then not
    // written, so the files of those tasks keep their eleven keys.
    std::optional<std::vector<std::string>> days;

    friend bool operator==(const ScheduledTaskItem&, const ScheduledTaskItem&) = default;
};

// Reads one task object by the same rules as the settings: keys in any order, unknown keys skipped, a
// duplicated key or a wrong type rejected, the first missing required key named; windows_task_registered
// false and next_run, last_error null when missing; "days" null or an array of strings, each kept as it is
// (its names are checked where the task is saved, so a list with a fault is still read, and kept).
Result<ScheduledTaskItem> task_from_json(const Json& object);
// A JSON array of task objects; the first bad element fails the whole list.
Result<std::vector<ScheduledTaskItem>> tasks_from_json(const Json& array);
// The eleven keys in their fixed order, absent optional strings as null, then "days" when the task has a
// list.
Json to_json(const ScheduledTaskItem& task);
Json to_json(const std::vector<ScheduledTaskItem>& tasks);
// The bytes of tasks.json: pretty, two-space indent, no line break after the last "]"; an empty list is "[]".
std::string tasks_file_text(const std::vector<ScheduledTaskItem>& tasks);

} // namespace velmora
