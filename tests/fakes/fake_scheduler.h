#pragma once

// The operating system's scheduler in memory. Entries live in a table by name: registering a task stores
// "Velmora_Task_<id>" with next_run_text(task) and the status "Ready" or "Disabled" as the task says, a query
// answers the entry or nothing, a deletion removes it, a state change flips its status and a run is
// recorded. The timer's mirror is kept as the entry Velmora_Timer, and each of its registrations is recorded
// with its arguments. Names follow the real rule: a text starting with "Velmora_" is a full name, anything
// else an id.
//
// Every call is logged in order ("register_scheduled_task(7)", "query_scheduled_task(7)",
// "delete_scheduled_task(Velmora_Timer)", "change_scheduled_task_state(7, false)", "run_scheduled_task(7)",
// "register_timer_task(shutdown)"), each operation can be made to fail, a hook runs inside every call after
// it was logged (so a test can look at the program's state at that moment), and an optional delay makes
// every call take that long. Safe to call from several threads at once; calls overlap while they wait.

#include "core/local_time.h"
#include "platform/scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeScheduler final : public Scheduler {
public:
    struct Registration {
        PowerAction action;
        LocalDateTime target;
        bool forced;
    };

    // The name an operation addresses: a full name as it is, an id with the task prefix.
    static std::string entry_name(const std::string& id_or_name) {
        if (id_or_name.starts_with("Velmora_"))
            return id_or_name;
        return "Velmora_Task_" + id_or_name;
    }

    // The next-run text a registered task's entry reports.
    static std::string next_run_text(const ScheduledTaskItem& task) {
        return (task.target_date ? *task.target_date + " " : std::string()) + task.target_time + ":00";
    }

    // The text a deletion of a missing entry succeeds with, as the real tool words it.
    static constexpr const char* missing_entry_text = "ERROR: The system cannot find the file specified.\r\n";

    Result<std::string> register_scheduled_task(const ScheduledTaskItem& task) override {
        Call call(*this, "register_scheduled_task(" + task.id + ")");
        std::lock_guard guard(m_lock);
        m_registered_tasks.push_back(task);
        if (auto failure = failure_of(m_register_failure, m_register_failures, task.id))
            return make_error(*failure);
        std::string name = "Velmora_Task_" + task.id;
        m_entries[name] = TaskQueryInfo{name, next_run_text(task), task.enabled ? "Ready" : "Disabled"};
        return "Task " + name + " successfully registered in Windows Task Scheduler";
    }

    std::optional<TaskQueryInfo> query_scheduled_task(const std::string& id_or_name) override {
        Call call(*this, "query_scheduled_task(" + id_or_name + ")");
        std::lock_guard guard(m_lock);
        if (m_query_fails)
            return std::nullopt;
        auto entry = m_entries.find(entry_name(id_or_name));
        if (entry == m_entries.end())
            return std::nullopt;
        return entry->second;
    }

    Result<std::string> delete_scheduled_task(const std::string& id_or_name) override {
        Call call(*this, "delete_scheduled_task(" + id_or_name + ")");
        std::lock_guard guard(m_lock);
        m_deletions.push_back(id_or_name);
        if (m_delete_failure)
            return make_error(*m_delete_failure);
        std::string name = entry_name(id_or_name);
        if (m_entries.erase(name) == 0)
            return "Task not found or already deleted: " + std::string(missing_entry_text);
        return "Deleted task " + name;
    }

    Status change_scheduled_task_state(const std::string& id_or_name, bool enabled) override {
        Call call(*this, "change_scheduled_task_state(" + id_or_name + (enabled ? ", true)" : ", false)"));
        std::lock_guard guard(m_lock);
        if (m_change_state_failure)
            return make_error(*m_change_state_failure);
        auto entry = m_entries.find(entry_name(id_or_name));
        if (entry == m_entries.end())
            return make_error(missing_entry_text);
        entry->second.status = enabled ? "Ready" : "Disabled";
        return Status::success();
    }

    Result<std::string> run_scheduled_task(const std::string& id_or_name) override {
        Call call(*this, "run_scheduled_task(" + id_or_name + ")");
        std::lock_guard guard(m_lock);
        if (m_run_failure)
            return make_error(*m_run_failure);
        std::string name = entry_name(id_or_name);
        if (m_entries.count(name) == 0)
            return make_error(missing_entry_text);
        m_runs.push_back(name);
        return "Task " + name + " triggered successfully";
    }

    std::vector<std::string> task_entry_names() override {
        Call call(*this, "task_entry_names()");
        std::lock_guard guard(m_lock);
        std::vector<std::string> names;
        for (const auto& [name, info] : m_entries) {
            if (name.starts_with("Velmora_Task_"))
                names.push_back(name);
        }
        return names;
    }

    Result<std::string> register_timer_task(PowerAction action, const LocalDateTime& target,
                                            bool forced) override {
        Call call(*this, "register_timer_task(" + std::string(json_name(action)) + ")");
        std::lock_guard guard(m_lock);
        m_registrations.push_back({action, target, forced});
        if (m_register_failure)
            return make_error(*m_register_failure);
        std::string name(timer_mirror_name);
        m_entries[name] = TaskQueryInfo{name, format_rfc3339(target), "Ready"};
        return "Windows Task Scheduler successfully registered task: " + name;
    }

    // Programming the table.

    // Adds or replaces an entry, for example one the list does not know or one with another status.
    void put_entry(TaskQueryInfo entry) {
        std::lock_guard guard(m_lock);
        std::string name = entry.name;
        m_entries[name] = std::move(entry);
    }
    // The entry disappears, as when it is deleted in the scheduler's own console.
    void remove_entry(const std::string& id_or_name) {
        std::lock_guard guard(m_lock);
        m_entries.erase(entry_name(id_or_name));
    }
    std::optional<TaskQueryInfo> entry(const std::string& id_or_name) const {
        std::lock_guard guard(m_lock);
        auto found = m_entries.find(entry_name(id_or_name));
        if (found == m_entries.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<std::string> entry_names() const {
        std::lock_guard guard(m_lock);
        std::vector<std::string> names;
        for (const auto& [name, info] : m_entries)
            names.push_back(name);
        return names;
    }

    // Programming the failures: each makes every later call of its kind fail with `text` (queries: answer
    // nothing) and leave the table alone; nullopt (false) makes them succeed again.

    // Both registrations, the task's and the timer's.
    void fail_register_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_register_failure = std::move(text);
    }
    // The registration of one task only.
    void fail_register_of(const std::string& id, std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        if (text)
            m_register_failures[id] = std::move(*text);
        else
            m_register_failures.erase(id);
    }
    void fail_queries(bool fail) {
        std::lock_guard guard(m_lock);
        m_query_fails = fail;
    }
    void fail_delete_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_delete_failure = std::move(text);
    }
    void fail_change_state_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_change_state_failure = std::move(text);
    }
    void fail_run_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_run_failure = std::move(text);
    }

    // Every later call takes `delay` (after the hook), as a child process would; zero for none.
    void set_call_delay(std::chrono::milliseconds delay) {
        std::lock_guard guard(m_lock);
        m_delay = delay;
    }

    // Runs `hook` with the operation's name ("register_scheduled_task", "query_scheduled_task",
    // "delete_scheduled_task", "change_scheduled_task_state", "run_scheduled_task", "register_timer_task")
    // inside every later call, after it was logged, on the calling thread.
    void on_call(std::function<void(const std::string& operation)> hook) {
        std::lock_guard guard(m_lock);
        m_hook = std::move(hook);
    }

    // The records.

    // The timer mirror's registrations, failed ones included.
    std::vector<Registration> registrations() const {
        std::lock_guard guard(m_lock);
        return m_registrations;
    }
    // The tasks passed to register_scheduled_task, failed ones included.
    std::vector<ScheduledTaskItem> registered_tasks() const {
        std::lock_guard guard(m_lock);
        return m_registered_tasks;
    }
    // The arguments of every deletion, as given.
    std::vector<std::string> deletions() const {
        std::lock_guard guard(m_lock);
        return m_deletions;
    }
    // The entry names of the successful runs.
    std::vector<std::string> runs() const {
        std::lock_guard guard(m_lock);
        return m_runs;
    }
    // Every call in order.
    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    // The calls of one operation, in order.
    std::vector<std::string> calls_of(const std::string& operation) const {
        std::lock_guard guard(m_lock);
        std::vector<std::string> found;
        for (const std::string& call : m_calls) {
            if (call.starts_with(operation + "("))
                found.push_back(call);
        }
        return found;
    }
    // The most calls that were in progress at one moment.
    std::size_t max_calls_at_once() const {
        std::lock_guard guard(m_lock);
        return m_max_in_progress;
    }
    // Forgets the records; the table and the programming stay.
    void clear() {
        std::lock_guard guard(m_lock);
        m_registrations.clear();
        m_registered_tasks.clear();
        m_deletions.clear();
        m_runs.clear();
        m_calls.clear();
        m_max_in_progress = 0;
    }

private:
    // Logs the call, counts it as in progress for its lifetime, runs the hook and waits the delay, all
    // before the operation takes the lock for its answer.
    class Call {
    public:
        Call(FakeScheduler& scheduler, std::string call) : m_scheduler(scheduler) {
            std::function<void(const std::string&)> hook;
            std::chrono::milliseconds delay{0};
            std::string operation = call.substr(0, call.find('('));
            {
                std::lock_guard guard(m_scheduler.m_lock);
                m_scheduler.m_calls.push_back(std::move(call));
                ++m_scheduler.m_in_progress;
                m_scheduler.m_max_in_progress =
                    std::max(m_scheduler.m_max_in_progress, m_scheduler.m_in_progress);
                hook = m_scheduler.m_hook;
                delay = m_scheduler.m_delay;
            }
            if (hook)
                hook(operation);
            if (delay.count() > 0)
                std::this_thread::sleep_for(delay);
        }
        ~Call() {
            std::lock_guard guard(m_scheduler.m_lock);
            --m_scheduler.m_in_progress;
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        FakeScheduler& m_scheduler;
    };

    static std::optional<std::string> failure_of(const std::optional<std::string>& all,
                                                 const std::map<std::string, std::string>& by_id,
                                                 const std::string& id) {
        if (all)
            return all;
        if (auto found = by_id.find(id); found != by_id.end())
            return found->second;
        return std::nullopt;
    }

    mutable std::mutex m_lock;
    std::map<std::string, TaskQueryInfo> m_entries;
    std::function<void(const std::string&)> m_hook;
    std::chrono::milliseconds m_delay{0};
    std::optional<std::string> m_register_failure;
    std::map<std::string, std::string> m_register_failures;
    bool m_query_fails = false;
    std::optional<std::string> m_delete_failure;
    std::optional<std::string> m_change_state_failure;
    std::optional<std::string> m_run_failure;
    std::vector<Registration> m_registrations;
    std::vector<ScheduledTaskItem> m_registered_tasks;
    std::vector<std::string> m_deletions;
    std::vector<std::string> m_runs;
    std::vector<std::string> m_calls;
    std::size_t m_in_progress = 0;
    std::size_t m_max_in_progress = 0;
};

} // namespace velmora::testing
