#pragma once

// Work handed to the main thread by callers that wait for its outcome.

#include "core/result.h"
#include "shell/gtk/main_thread.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace velmora {

// Runs operations on the main thread on behalf of any thread: at once when called there, otherwise queued to
// the main thread while the caller waits. Once closed (the objects the operations use are gone, or the loop
// has ended) every waiting and every later call answers the closed error without running its operation, so
// no caller waits for a loop that will not run again. An operation that closes the calls while it runs
// still delivers its own outcome.
//
// Copies share one state: closing one closes them all, and a copy kept by an object that outlives its
// owner stays safe to call.
class MainThreadCalls {
public:
    MainThreadCalls(const MainThread& main_thread, std::string closed_error);

    // Any thread. `operation` returns a Result or a Status; so does the call, with the closed error in place
    // of the operation's outcome once the calls are closed.
    template <class Operation> std::invoke_result_t<Operation&> run(Operation operation) const {
        using Outcome = std::invoke_result_t<Operation&>;
        std::optional<Outcome> outcome;
        const Status ran = perform([&operation, &outcome] { outcome.emplace(operation()); });
        if (!ran)
            return Outcome(make_error(ran.error()));
        return std::move(*outcome);
    }

    // Main thread: pending calls answer the closed error, and later calls answer it at once.
    void close() const;

private:
    struct State;
    struct Call;

    // Runs `operation` on the main thread and waits for it; an error when the calls were closed first.
    // `operation` may refer to the caller's locals: it either runs before this returns or never.
    Status perform(const std::function<void()>& operation) const;
    static void run_posted(const std::shared_ptr<State>& state, const std::shared_ptr<Call>& call);

    std::shared_ptr<State> m_state;
};

} // namespace velmora
