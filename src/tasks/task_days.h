#pragma once

// The days of the week a task repeats on when its repeat is "days". The stored names are the English
// three-letter abbreviations in lower case, "sun", "mon", "tue", "wed", "thu", "fri", "sat"; the program
// writes them in that order, Sunday first (the week of the system's own clock, 0 = Sunday), and reads them
// in any order.

#include "tasks/scheduled_task.h"

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view days_repeat = "days";
inline constexpr std::array<std::string_view, 7> day_names{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// The days as a set (bit 0 = Sunday); nothing when the task's list is missing, empty, or names an unknown or
// repeated day.
std::optional<std::bitset<7>> task_day_set(const ScheduledTaskItem& task);

// Why a "days" task's list cannot be used, naming the fault; nothing for a sound list or another repeat.
// English only when `language` is "en".
std::optional<std::string> task_days_fault(const ScheduledTaskItem& task, std::string_view language);

// Whether the task repeats on the weekday `weekday` (0 = Sunday .. 6 = Saturday) by its repeat: every day for
// "daily", Monday to Friday for "weekdays", its list for "days" (no day when the list has a fault). Not for
// one-off tasks.
bool repeats_on(const ScheduledTaskItem& task, unsigned weekday);

// A set's days in week order, Sunday first, each written by `name` and joined with `separator`:
// "Sun,Mon,Tue" for the systemd calendar, "SUN,MON,TUE" for the Task Scheduler.
std::string join_days(const std::bitset<7>& days, std::string_view (*name)(unsigned weekday),
                      std::string_view separator);

} // namespace velmora
