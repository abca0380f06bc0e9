#include "tasks/scheduled_task.h"

#include "core/record_reader.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

// Names come from json_name, which to_json writes with too, so reading and writing share one
// spelling of each action.
Status read_action(const Json& value, ScheduledTaskItem& task) {
    return read_enum(value, all_power_actions, json_name, task.action);
}

// The three texts the system maintains or the page may leave out: a string, or null for none.
Status read_optional_text(const Json& value, std::optional<std::string>& target) {
    if (value.is_null()) {
        // Null clears the target, which gives the same result as leaving the key out of a fresh
        // record.
        target.reset();
        return Status::success();
    }
    if (!value.is_string())
        return make_error("expected a string or null, found " + describe_json(value));
    target = value.get<std::string>();
    return Status::success();
}

Status read_days(const Json& value, ScheduledTaskItem& task) {
    if (value.is_null()) {
        task.days.reset();
        return Status::success();
    }
    if (!value.is_array())
        return make_error("expected an array of day names or null, found " + describe_json(value));
    std::vector<std::string> days;
    for (const Json& day : value) {
        if (!day.is_string())
            return make_error("expected a day name, found " + describe_json(day));
        days.push_back(day.get<std::string>());
    }
    task.days = std::move(days);
    return Status::success();
}

// The member is a template argument, so each instance is a plain function with the same parameters
// as read_action and fits the same table.
template <auto member> Status read_optional_member(const Json& value, ScheduledTaskItem& task) {
    return read_optional_text(value, task.*member);
}

constexpr auto required = Presence::required;
constexpr auto optional = Presence::optional;

// The twelve fields in their fixed order; the order decides which missing key is named first.
constexpr std::array<RecordField<ScheduledTaskItem>, 12> task_fields{{
    {"id", required, read_member<&ScheduledTaskItem::id>},
    {"title", required, read_member<&ScheduledTaskItem::title>},
    {"action", required, read_action},
    {"target_time", required, read_member<&ScheduledTaskItem::target_time>},
    {"target_date", optional, read_optional_member<&ScheduledTaskItem::target_date>},
    {"repeat", required, read_member<&ScheduledTaskItem::repeat>},
    {"enabled", required, read_member<&ScheduledTaskItem::enabled>},
    {"windows_task_registered", optional, read_member<&ScheduledTaskItem::windows_task_registered>},
    {"created_at", required, read_member<&ScheduledTaskItem::created_at>},
    {"next_run", optional, read_optional_member<&ScheduledTaskItem::next_run>},
    {"last_error", optional, read_optional_member<&ScheduledTaskItem::last_error>},
    {"days", optional, read_days},
}};

// An absent text stays in the object as null, which read_optional_text turns back into no value;
// an empty string counts as present and is kept.
Json optional_text(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json();
}

} // namespace

Result<ScheduledTaskItem> task_from_json(const Json& object) {
    // A fresh record holds the defaults of the optional keys: not registered, no next run, no error.
    ScheduledTaskItem task;
    // On failure the task is dropped, whatever was already read into it, and only the error text
    // is passed on.
    if (Status read = read_record<ScheduledTaskItem>(object, task_fields, task); !read)
        return Error{read.error()};
    return task;
}

Result<std::vector<ScheduledTaskItem>> tasks_from_json(const Json& array) {
    if (!array.is_array())
        return make_error("expected an array, found " + describe_json(array));
    std::vector<ScheduledTaskItem> tasks;
    tasks.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        Result<ScheduledTaskItem> task = task_from_json(array[i]);
        // The index counts from 0, so a bad second element reports "invalid task at index 1: "
        // followed by its own error.
        if (!task)
            return make_error("invalid task at index " + std::to_string(i) + ": " + task.error());
        tasks.push_back(std::move(*task));
    }
    return tasks;
}

Json to_json(const ScheduledTaskItem& task) {
    Json object = Json::object();
    object["id"] = task.id;
    object["title"] = task.title;
    object["action"] = json_name(task.action);
    object["target_time"] = task.target_time;
    object["target_date"] = optional_text(task.target_date);
    object["repeat"] = task.repeat;
    object["enabled"] = task.enabled;
    object["windows_task_registered"] = task.windows_task_registered;
    object["created_at"] = task.created_at;
    object["next_run"] = optional_text(task.next_run);
    object["last_error"] = optional_text(task.last_error);
    if (task.days)
        object["days"] = *task.days;
    return object;
}

Json to_json(const std::vector<ScheduledTaskItem>& tasks) {
    // Built as an array from the start, so an empty list is written "[]" and never "null".
    Json array = Json::array();
    for (const ScheduledTaskItem& task : tasks)
        array.push_back(to_json(task));
    return array;
}

std::string tasks_file_text(const std::vector<ScheduledTaskItem>& tasks) {
    return to_pretty_json(to_json(tasks));
}

} // namespace velmora
