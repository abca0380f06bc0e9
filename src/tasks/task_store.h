#pragma once

// tasks.json: the only copy of the scheduled tasks. Nothing is kept in memory; every reader loads the file
// afresh and refreshes each task from the operating system's scheduler, and every writer replaces the whole
// file.

#include "core/result.h"
#include "platform/data_location.h"
#include "platform/scheduler.h"
#include "tasks/scheduled_task.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace velmora {

class TaskStore {
public:
    // At most this many scheduler queries run at the same time during one load.
    static constexpr std::size_t default_query_concurrency = 8;

    // `query_concurrency` 1 makes the load query the tasks one after another on the calling thread; 0 is
    // taken as 1.
    TaskStore(const DataLocation& data, Scheduler& scheduler,
              std::size_t query_concurrency = default_query_concurrency);

    std::filesystem::path tasks_path() const;

    // Never fails. A file that is missing, unreadable, not UTF-8, not one JSON array, followed by anything
    // but whitespace, or holding any element that breaks the task reading rules gives an empty list, and then
    // the scheduler is not asked at all. Otherwise every task is refreshed with apply_query_answer from one
    // query of its own. Each query is a child process that may take a while, so several run at once (up to
    // the concurrency bound); the list keeps its order and each task gets exactly its own answer, as if the
    // queries had run one after another. No answer: not registered and no next run. An answer: registered,
    // its next-run text, and its status decides `enabled` when it is one of the words ready or running
    // (true) or disabled (false), compared without regard to ASCII case; any other status leaves `enabled`
    // as it was. The refreshed fields are not written back here.
    //
    // The scheduler's query must therefore be safe to call from several threads at once.
    std::vector<ScheduledTaskItem> load_tasks();

    // The stored list, refreshed as load_tasks does, for a change to it: a missing file is an empty list, but
    // a file that exists and cannot be used (see load_tasks) is an error that names the file and why. Such a
    // file is the only copy of the user's tasks, so nothing may replace it until the user has mended or
    // removed it.
    Result<std::vector<ScheduledTaskItem>> load_tasks_for_change();

    // The stored list as it is in the file, without asking the scheduler: empty when the file is missing, an
    // error saying why (as load_tasks_for_change) when it exists and cannot be used.
    Result<std::vector<ScheduledTaskItem>> read_tasks_file() const;

    // Replaces tasks.json with the list's text (by temporary file and rename); the operating system's error
    // text on failure, with the old file left as it was.
    Status store_tasks(const std::vector<ScheduledTaskItem>& tasks) const;

private:
    std::vector<ScheduledTaskItem> refreshed(std::vector<ScheduledTaskItem> tasks);
    std::vector<std::optional<TaskQueryInfo>> query_all(const std::vector<ScheduledTaskItem>& tasks);

    const DataLocation& m_data;
    Scheduler& m_scheduler;
    std::size_t m_query_concurrency;
};

} // namespace velmora
