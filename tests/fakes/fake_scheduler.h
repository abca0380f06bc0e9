#pragma once

// The scheduler mirror as a recorder: every register_timer_task and delete_scheduled_task call is kept in
// order, and either can be made to fail with a text. An optional hook runs inside every call, so a test can
// look at the program's state at that moment. Safe to call from any thread.

#include "core/local_time.h"
#include "tasks/scheduler/scheduler.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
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

    Result<std::string> register_timer_task(PowerAction action, const LocalDateTime& target,
                                            bool forced) override {
        std::optional<std::string> failure;
        {
            std::lock_guard guard(m_lock);
            m_registrations.push_back({action, target, forced});
            m_calls.push_back("register_timer_task(" + std::string(json_name(action)) + ")");
            failure = m_register_failure;
        }
        run_hook("register_timer_task");
        if (failure)
            return make_error(*failure);
        return std::string("Windows Task Scheduler successfully registered task: Velmora_Timer");
    }

    Result<std::string> delete_scheduled_task(const std::string& id_or_name) override {
        std::optional<std::string> failure;
        {
            std::lock_guard guard(m_lock);
            m_deletions.push_back(id_or_name);
            m_calls.push_back("delete_scheduled_task(" + id_or_name + ")");
            failure = m_delete_failure;
        }
        run_hook("delete_scheduled_task");
        if (failure)
            return make_error(*failure);
        return "Deleted task " + id_or_name;
    }

    // Task entries: accepted and recorded; a query finds nothing. A richer in-memory table belongs here when
    // a test needs one.
    Result<std::string> register_scheduled_task(const ScheduledTaskItem& task) override {
        record("register_scheduled_task(" + task.id + ")");
        return "Task Velmora_Task_" + task.id + " successfully registered in Windows Task Scheduler";
    }
    std::optional<TaskQueryInfo> query_scheduled_task(const std::string& id_or_name) override {
        record("query_scheduled_task(" + id_or_name + ")");
        return std::nullopt;
    }
    Status change_scheduled_task_state(const std::string& id_or_name, bool enabled) override {
        record("change_scheduled_task_state(" + id_or_name + (enabled ? ", true)" : ", false)"));
        return Status::success();
    }
    Result<std::string> run_scheduled_task(const std::string& id_or_name) override {
        record("run_scheduled_task(" + id_or_name + ")");
        return "Task " + id_or_name + " triggered successfully";
    }

    // Runs `hook` with the operation's name ("register_timer_task" or "delete_scheduled_task") inside every
    // later call, after it was recorded.
    void on_call(std::function<void(const std::string& operation)> hook) {
        std::lock_guard guard(m_lock);
        m_hook = std::move(hook);
    }

    // Every later call of that kind fails with `text`; nullopt makes them succeed again.
    void fail_register_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_register_failure = std::move(text);
    }
    void fail_delete_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_delete_failure = std::move(text);
    }

    std::vector<Registration> registrations() const {
        std::lock_guard guard(m_lock);
        return m_registrations;
    }
    std::vector<std::string> deletions() const {
        std::lock_guard guard(m_lock);
        return m_deletions;
    }
    // Both kinds of call in order: "register_timer_task(shutdown)", "delete_scheduled_task(Velmora_Timer)".
    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    void clear() {
        std::lock_guard guard(m_lock);
        m_registrations.clear();
        m_deletions.clear();
        m_calls.clear();
    }

private:
    void record(std::string call) {
        {
            std::lock_guard guard(m_lock);
            m_calls.push_back(std::move(call));
        }
    }

    void run_hook(const std::string& operation) {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard guard(m_lock);
            hook = m_hook;
        }
        if (hook)
            hook(operation);
    }

    mutable std::mutex m_lock;
    std::function<void(const std::string&)> m_hook;
    std::optional<std::string> m_register_failure;
    std::optional<std::string> m_delete_failure;
    std::vector<Registration> m_registrations;
    std::vector<std::string> m_deletions;
    std::vector<std::string> m_calls;
};

} // namespace velmora::testing
