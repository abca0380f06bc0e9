#pragma once

// The rules every form of the scheduler follows alike, whatever tool it drives: entry names, the day a
// one-off entry first fires, which of a tool's two outputs is its answer, and the texts each operation
// returns. The core sees the same names and texts on every system.

#include "core/local_time.h"
#include "platform/process_runner.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view scheduler_name_prefix = "Velmora_";
inline constexpr std::string_view scheduler_task_prefix = "Velmora_Task_";

// A task's entry: "Velmora_Task_" followed by the id, whatever the id holds.
std::string scheduler_task_name(std::string_view id);

// The entry addressed by an id or a full name: a text that starts with "Velmora_" is a full name and is used
// unchanged; any other text is an id and gets the task prefix. So "Velmora_Timer" is the timer's entry and
// "17" is "Velmora_Task_17".
std::string scheduler_entry_name(std::string_view id_or_name);

// The text a tool meant as its answer: standard error when it holds anything but ASCII whitespace, otherwise
// standard output; neither is trimmed.
const std::string& output_text(const ProcessOutput& output);

// Where the first day of a one-off entry came from.
enum class FirstDateSource {
    year_month_day, // target_date, read as "%Y-%m-%d"
    day_month_year, // target_date, read as "%d/%m/%Y"
    today,          // no usable target_date, and target_time is still ahead
    tomorrow,       // no usable target_date, and target_time is now, past, or unreadable
};

struct FirstDate {
    CivilTime date; // midnight of the day
    FirstDateSource source;

    friend bool operator==(const FirstDate&, const FirstDate&) = default;
};

// The day a one-off task first fires. The trimmed `target_date` decides when it reads as "%Y-%m-%d" or,
// failing that, as "%d/%m/%Y", even when that day has passed. Otherwise `target_time` read as "%H:%M"
// decides: today when it is later than the time of day of `now`, tomorrow when it is equal, earlier or
// unreadable. Local dates throughout: a one-off entry follows the local clock.
FirstDate once_first_date(const std::optional<std::string>& target_date, std::string_view target_time,
                          const LocalDateTime& now);

// The texts of the operations' outcomes that do not depend on the tool. `name` is the entry's full name.
inline constexpr std::string_view registration_failed_prefix = "Task registration failed: ";
inline constexpr std::string_view not_found_prefix = "Task not found or already deleted: ";
inline constexpr std::string_view delete_not_started_prefix = "Failed to delete schtasks task: ";
inline constexpr std::string_view change_not_started_prefix = "Failed to change task state: ";
inline constexpr std::string_view run_not_started_prefix = "Failed to execute task: ";
std::string task_registered_text(std::string_view name);
std::string task_deleted_text(std::string_view name);
std::string task_triggered_text(std::string_view name);
std::string timer_registered_text();

} // namespace velmora
