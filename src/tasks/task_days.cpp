#include "tasks/task_days.h"

#include <algorithm>

namespace velmora {

namespace {

std::optional<unsigned> day_index(std::string_view name) {
    const auto found = std::find(day_names.begin(), day_names.end(), name);
    if (found == day_names.end())
        return std::nullopt;
    return static_cast<unsigned>(found - day_names.begin());
}

std::string all_day_names() {
    std::string names;
    for (std::string_view name : day_names) {
        if (!names.empty())
            names += ", ";
        names += name;
    }
    return names;
}

} // namespace

std::optional<std::bitset<7>> task_day_set(const ScheduledTaskItem& task) {
    if (!task.days || task.days->empty())
        return std::nullopt;
    std::bitset<7> days;
    for (const std::string& name : *task.days) {
        const std::optional<unsigned> index = day_index(name);
        if (!index || days.test(*index))
            return std::nullopt;
        days.set(*index);
    }
    return days;
}

std::optional<std::string> task_days_fault(const ScheduledTaskItem& task, std::string_view language) {
    if (task.repeat != days_repeat)
        return std::nullopt;
    const bool english = language == "en";
    if (!task.days || task.days->empty())
        return english ? "The task repeats on chosen days, but no day is chosen"
                       : "المهمة تتكرر في أيام محددة، لكن لم يُختر أي يوم";
    std::bitset<7> seen;
    for (const std::string& name : *task.days) {
        const std::optional<unsigned> index = day_index(name);
        if (!index)
            return english
                       ? "Unknown day '" + name + "' in the task's days (expected " + all_day_names() + ")"
                       : "يوم غير معروف '" + name + "' في أيام المهمة (المتوقع " + all_day_names() + ")";
        if (seen.test(*index))
            return english ? "The day '" + name + "' is chosen twice in the task's days"
                           : "اليوم '" + name + "' مختار مرتين في أيام المهمة";
        seen.set(*index);
    }
    return std::nullopt;
}

bool repeats_on(const ScheduledTaskItem& task, unsigned weekday) {
    if (task.repeat == "daily")
        return true;
    if (task.repeat == "weekdays")
        return weekday >= 1 && weekday <= 5;
    if (task.repeat == days_repeat) {
        const std::optional<std::bitset<7>> days = task_day_set(task);
        return days && weekday < 7 && days->test(weekday);
    }
    return false;
}

std::string join_days(const std::bitset<7>& days, std::string_view (*name)(unsigned weekday),
                      std::string_view separator) {
    std::string text;
    for (unsigned weekday = 0; weekday < 7; ++weekday) {
        if (!days.test(weekday))
            continue;
        if (!text.empty())
            text += separator;
        text += name(weekday);
    }
    return text;
}

} // namespace velmora
