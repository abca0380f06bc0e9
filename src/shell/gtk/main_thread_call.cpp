// Work handed to the main thread by callers that wait for its outcome.

#include "shell/gtk/main_thread_call.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace velmora {

struct MainThreadCalls::Call {
    // Points at the waiting caller's operation: it is only run while the caller still waits.
    const std::function<void()>* operation = nullptr;
    std::optional<Status> outcome;
};

struct MainThreadCalls::State {
    State(const MainThread& thread, std::string error)
        : main_thread(thread), closed_error(std::move(error)) {}

    MainThread main_thread;
    std::string closed_error;

    std::mutex mutex;
    std::condition_variable finished;
    bool closed = false;
    std::vector<std::shared_ptr<Call>> pending;
};

MainThreadCalls::MainThreadCalls(const MainThread& main_thread, std::string closed_error)
    : m_state(std::make_shared<State>(main_thread, std::move(closed_error))) {}

Status MainThreadCalls::perform(const std::function<void()>& operation) const {
    State& state = *m_state;
    if (state.main_thread.is_current()) {
        {
            std::lock_guard guard(state.mutex);
            if (state.closed)
                return make_error(state.closed_error);
        }
        operation();
        return Status::success();
    }

    auto call = std::make_shared<Call>();
    call->operation = &operation;
    {
        std::lock_guard guard(state.mutex);
        if (state.closed)
            return make_error(state.closed_error);
        state.pending.push_back(call);
    }
    state.main_thread.post([state_ptr = m_state, call] { run_posted(state_ptr, call); });

    std::unique_lock lock(state.mutex);
    state.finished.wait(lock, [&call] { return call->outcome.has_value(); });
    std::erase(state.pending, call);
    return std::move(*call->outcome);
}

void MainThreadCalls::run_posted(const std::shared_ptr<State>& state, const std::shared_ptr<Call>& call) {
    {
        std::lock_guard guard(state->mutex);
        // Answered by close() already: the caller has gone on and its operation must not run.
        if (call->outcome)
            return;
        // Taken out of the pending list first: the operation may close the calls, and that must not
        // overwrite this call's own outcome.
        std::erase(state->pending, call);
    }
    (*call->operation)();
    std::lock_guard guard(state->mutex);
    call->outcome = Status::success();
    state->finished.notify_all();
}

void MainThreadCalls::close() const {
    std::lock_guard guard(m_state->mutex);
    m_state->closed = true;
    for (const auto& call : m_state->pending) {
        if (!call->outcome)
            call->outcome = Status(make_error(m_state->closed_error));
    }
    m_state->finished.notify_all();
}

} // namespace velmora
