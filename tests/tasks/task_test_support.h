#pragma once

// Shared pieces of the task tests: a task with plain defaults, and tasks.json and settings.json written and
// read the way the program keeps them.

#include "core/atomic_file.h"
#include "core/json.h"
#include "fakes/fake_data_location.h"
#include "settings/app_settings.h"
#include "tasks/scheduled_task.h"

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

// An enabled daily shutdown at 07:30 titled "Task <id>", never registered.
inline ScheduledTaskItem sample_task(std::string id, std::string target_time = "07:30",
                                     std::string repeat = "daily") {
    ScheduledTaskItem task;
    task.title = "Task " + id;
    task.id = std::move(id);
    task.action = PowerAction::shutdown;
    task.target_time = std::move(target_time);
    task.repeat = std::move(repeat);
    task.enabled = true;
    task.created_at = "2025-03-01T10:00:00.000Z";
    return task;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

inline void write_tasks_file(const FakeDataLocation& data, std::string_view bytes) {
    write_file(data.app_data_dir() / "tasks.json", bytes);
}

inline void write_tasks(const FakeDataLocation& data, const std::vector<ScheduledTaskItem>& tasks) {
    write_tasks_file(data, tasks_file_text(tasks));
}

inline std::optional<std::string> tasks_file(const FakeDataLocation& data) {
    return read_whole_file(data.dir() / "tasks.json");
}

// The list in tasks.json exactly as stored, without any refresh.
inline std::vector<ScheduledTaskItem> stored_tasks(const FakeDataLocation& data) {
    std::optional<std::string> text = tasks_file(data);
    if (!text)
        throw std::runtime_error("no tasks.json");
    Result<Json> parsed = parse_json_strict(*text);
    if (!parsed)
        throw std::runtime_error("tasks.json is not JSON: " + parsed.error());
    Result<std::vector<ScheduledTaskItem>> tasks = tasks_from_json(*parsed);
    if (!tasks)
        throw std::runtime_error("tasks.json does not hold tasks: " + tasks.error());
    return std::move(*tasks);
}

inline void write_settings(const FakeDataLocation& data, const AppSettings& settings) {
    write_file(data.app_data_dir() / "settings.json", settings_file_text(settings));
}

} // namespace velmora::testing
