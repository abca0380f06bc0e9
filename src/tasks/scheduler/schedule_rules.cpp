/*
 * Builds the names and messages of scheduler entries and picks the first date of a one-off task.
 * The functions depend only on their arguments and on constants; the current time is passed in,
 * not read from a clock.
 */
#include "tasks/scheduler/schedule_rules.h"

#include "core/date_text.h"
#include "platform/scheduler.h"

namespace velmora {

std::string scheduler_task_name(std::string_view id) {
    std::string name(scheduler_task_prefix);
    name += id;
    return name;
}

// Accepts a task id or a full entry name: text that already starts with scheduler_name_prefix is
// returned unchanged, so it is not prefixed twice.
std::string scheduler_entry_name(std::string_view id_or_name) {
    if (id_or_name.starts_with(scheduler_name_prefix))
        return std::string(id_or_name);
    return scheduler_task_name(id_or_name);
}

// Blank standard error counts as empty, but the chosen text is returned untrimmed. The reference
// points into `output`, which must outlive it.
const std::string& output_text(const ProcessOutput& output) {
    return trim_ascii_space(output.standard_error).empty() ? output.standard_output : output.standard_error;
}

FirstDate once_first_date(const std::optional<std::string>& target_date, std::string_view target_time,
                          const LocalDateTime& now) {
    // A readable date wins even when it has passed; one that neither form can read falls through
    // to the time of day.
    if (target_date) {
        std::string_view date = trim_ascii_space(*target_date);
        if (std::optional<CivilTime> ymd = parse_ymd(date))
            return {*ymd, FirstDateSource::year_month_day};
        if (std::optional<CivilTime> dmy = parse_dmy(date))
            return {*dmy, FirstDateSource::day_month_year};
    }
    CivilTime wall = civil_time(now);
    // At 14:30:05 this is 52205, so a target of 14:30 (52200) means tomorrow and 14:31 (52260)
    // means today.
    unsigned now_seconds = wall.hour * 3600 + wall.minute * 60 + wall.second;
    CivilTime today = wall;
    today.hour = today.minute = today.second = 0;
    today.nanosecond = 0;
    // The target is a whole minute, so comparing it with the whole seconds of now is the same as comparing it
    // with now itself: a target equal to the current second is not later, whatever the fraction.
    std::optional<TimeOfDay> time = parse_hh_mm(target_time);
    if (time && time->hour * 3600 + time->minute * 60 > now_seconds)
        return {today, FirstDateSource::today};
    // An unreadable time also ends here.
    return {following_day(today), FirstDateSource::tomorrow};
}

std::string task_registered_text(std::string_view name) {
    return "Task " + std::string(name) + " successfully registered in Windows Task Scheduler";
}

std::string task_deleted_text(std::string_view name) {
    return "Deleted task " + std::string(name);
}

std::string task_triggered_text(std::string_view name) {
    return "Task " + std::string(name) + " triggered successfully";
}

std::string timer_registered_text() {
    return "Windows Task Scheduler successfully registered task: " + std::string(timer_mirror_name);
}

} // namespace velmora
