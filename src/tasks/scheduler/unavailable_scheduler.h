#pragma once

// The scheduler mirror where no form of it exists yet: every operation is refused with one plain text,
// which the timer's callers ignore, so the timer itself works as usual.

#include "platform/scheduler.h"

namespace velmora {

class UnavailableScheduler final : public Scheduler {
public:
    Result<std::string> register_scheduled_task(const ScheduledTaskItem&) override { return refused(); }
    std::optional<TaskQueryInfo> query_scheduled_task(const std::string&) override { return std::nullopt; }
    Result<std::string> delete_scheduled_task(const std::string&) override { return refused(); }
    Status change_scheduled_task_state(const std::string&, bool) override { return Error{refused().error()}; }
    Result<std::string> run_scheduled_task(const std::string&) override { return refused(); }
    Result<std::string> register_timer_task(PowerAction, const LocalDateTime&, bool) override {
        return refused();
    }

private:
    static Result<std::string> refused() {
        return make_error("The operating system's scheduler is not connected in this version of Velmora");
    }
};

} // namespace velmora
