/*
 * Loads the task list from tasks.json, overlays what the scheduler answers for each task, and
 * writes a given list back. Both loads run read_tasks_file, then refreshed, which collects the
 * answers through query_all before applying them in list order on the calling thread. They part
 * only on an unusable file: load_tasks gives an empty list, load_tasks_for_change an error.
 */
#include "tasks/task_store.h"

#include "core/atomic_file.h"
#include "core/date_text.h"
#include "core/json.h"
#include "tasks/scheduler/schedule_rules.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

namespace {

// Without an answer `enabled` keeps its stored value, so a lost entry does not switch the task off
// in the list.
void apply_query_answer(ScheduledTaskItem& task, const std::optional<TaskQueryInfo>& answer) {
    if (!answer) {
        task.windows_task_registered = false;
        task.next_run.reset();
        return;
    }
    task.windows_task_registered = true;
    task.next_run = answer->next_run;
    if (equals_ignoring_ascii_case(answer->status, "ready") ||
        equals_ignoring_ascii_case(answer->status, "running"))
        task.enabled = true;
    else if (equals_ignoring_ascii_case(answer->status, "disabled"))
        task.enabled = false;
}

} // namespace

TaskStore::TaskStore(const DataLocation& data, Scheduler& scheduler, std::size_t query_concurrency)
    : m_data(data), m_scheduler(scheduler), m_query_concurrency(std::max<std::size_t>(query_concurrency, 1)) {
}

std::filesystem::path TaskStore::tasks_path() const {
    return m_data.app_data_dir() / "tasks.json";
}

Result<std::vector<ScheduledTaskItem>> TaskStore::read_tasks_file() const {
    const std::filesystem::path path = tasks_path();
    const auto unusable = [&path](const std::string& why) {
        return make_error(
            "The task list " + path.string() + " cannot be read (" + why +
            "), so it is kept as it is and no task can be changed until it is mended or removed");
    };
    // symlink_status does not follow links, so a dangling link counts as present and ends in the
    // error below. Taken for a missing file, it would give an empty list that a later store writes
    // out.
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found)
        return std::vector<ScheduledTaskItem>{};
    std::optional<std::string> text = read_whole_file(path);
    if (!text)
        return unusable("not a readable file of at most " + std::to_string(k_max_read_size / (1024 * 1024)) +
                        " MiB");
    Result<Json> parsed = parse_json_strict(*text);
    if (!parsed)
        return unusable(parsed.error());
    Result<std::vector<ScheduledTaskItem>> tasks = tasks_from_json(*parsed);
    if (!tasks)
        return unusable(tasks.error());
    return std::move(*tasks);
}

std::vector<std::optional<TaskQueryInfo>> TaskStore::query_all(const std::vector<ScheduledTaskItem>& tasks) {
    std::vector<std::optional<TaskQueryInfo>> answers(tasks.size());
    // Every participant takes the next unclaimed task until none is left; each answer goes to its task's own
    // slot, so the order in which the queries finish does not matter.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add returns the value before the addition, so no two participants get the same
        // index.
        for (std::size_t i = next.fetch_add(1); i < tasks.size(); i = next.fetch_add(1))
            answers[i] = m_scheduler.query_scheduled_task(scheduler_task_name(tasks[i].id));
    };

    // With a bound of 8, 20 tasks give 7 helpers and 3 tasks give 2; an empty list gives none.
    std::size_t helpers = std::min(m_query_concurrency, tasks.size());
    helpers = helpers > 0 ? helpers - 1 : 0; // the calling thread is one of the participants
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            // No thread to spare: the participants already started, and the calling thread, do the rest.
            break;
        }
    }
    work();
    // The join must come before the return: when the calling thread finds no task left, a helper
    // may still be writing its last answer into the vector.
    threads.clear(); // joins
    return answers;
}

std::vector<ScheduledTaskItem> TaskStore::load_tasks() {
    Result<std::vector<ScheduledTaskItem>> stored = read_tasks_file();
    // The reason is dropped here, so the caller cannot tell an unusable file from an empty list. A
    // list that is to be stored again must come from load_tasks_for_change.
    if (!stored)
        return {};
    return refreshed(std::move(*stored));
}

Result<std::vector<ScheduledTaskItem>> TaskStore::load_tasks_for_change() {
    Result<std::vector<ScheduledTaskItem>> stored = read_tasks_file();
    if (!stored)
        return Error{stored.error()};
    return refreshed(std::move(*stored));
}

std::vector<ScheduledTaskItem> TaskStore::refreshed(std::vector<ScheduledTaskItem> tasks) {
    if (tasks.empty())
        return tasks;
    std::vector<std::optional<TaskQueryInfo>> answers = query_all(tasks);
    for (std::size_t i = 0; i < tasks.size(); ++i)
        apply_query_answer(tasks[i], answers[i]);
    return tasks;
}

Status TaskStore::store_tasks(const std::vector<ScheduledTaskItem>& tasks) const {
    return write_file_atomically(tasks_path(), tasks_file_text(tasks));
}

} // namespace velmora
