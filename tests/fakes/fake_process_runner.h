#pragma once

// A recording process runner: every run and detached start is recorded as (kind, program, arguments) in call
// order, and nothing is ever started. A run answers from a queue of programmed results, then from a
// programmed function, and otherwise with exit code 0 and empty output. A detached start answers from its
// own queue, then its function, and otherwise succeeds. Safe to call from several threads at once.

#include "core/result.h"
#include "platform/process_runner.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct ProcessCall {
    enum class Kind { run, detached };

    Kind kind = Kind::run;
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const ProcessCall&) const = default;
};

// A finished run with the given exit code and outputs.
inline Result<ProcessOutput> process_exited(int exit_code, std::string standard_output = {},
                                            std::string standard_error = {}) {
    return ProcessOutput{exit_code, std::move(standard_output), std::move(standard_error)};
}

// A program that could not be started; `text` stands for the operating system's error text.
inline Result<ProcessOutput> process_not_started(std::string text = "No such file or directory") {
    return make_error(std::move(text));
}

class FakeProcessRunner final : public ProcessRunner {
public:
    using RunFunction = std::function<Result<ProcessOutput>(const std::string& program,
                                                            const std::vector<std::string>& arguments)>;
    using StartFunction =
        std::function<Status(const std::string& program, const std::vector<std::string>& arguments)>;

    Result<ProcessOutput> run(const std::string& program,
                              const std::vector<std::string>& arguments) override {
        RunFunction function;
        {
            std::lock_guard guard(m_lock);
            m_calls.push_back({ProcessCall::Kind::run, program, arguments});
            if (!m_run_results.empty()) {
                Result<ProcessOutput> result = std::move(m_run_results.front());
                m_run_results.pop_front();
                return result;
            }
            function = m_run_function;
        }
        // Called without the lock, so the function may itself look at the recorded calls.
        if (function)
            return function(program, arguments);
        return ProcessOutput{};
    }

    Status start_detached(const std::string& program, const std::vector<std::string>& arguments) override {
        StartFunction function;
        {
            std::lock_guard guard(m_lock);
            m_calls.push_back({ProcessCall::Kind::detached, program, arguments});
            if (!m_start_results.empty()) {
                Status result = std::move(m_start_results.front());
                m_start_results.pop_front();
                return result;
            }
            function = m_start_function;
        }
        if (function)
            return function(program, arguments);
        return Status::success();
    }

    // Programming. Queued results are used first, one per call, in order.
    void queue_run_result(Result<ProcessOutput> result) {
        std::lock_guard guard(m_lock);
        m_run_results.push_back(std::move(result));
    }

    void queue_exit(int exit_code, std::string standard_output = {}, std::string standard_error = {}) {
        queue_run_result(process_exited(exit_code, std::move(standard_output), std::move(standard_error)));
    }

    void queue_run_start_failure(std::string text = "No such file or directory") {
        queue_run_result(process_not_started(std::move(text)));
    }

    // Answers every run once the queue is empty.
    void on_run(RunFunction function) {
        std::lock_guard guard(m_lock);
        m_run_function = std::move(function);
    }

    void queue_start_result(Status result) {
        std::lock_guard guard(m_lock);
        m_start_results.push_back(std::move(result));
    }

    // Every later detached start fails with `text` (once the queue is empty).
    void fail_detached_starts_with(std::string text) {
        on_start_detached(
            [text = std::move(text)](const std::string&, const std::vector<std::string>&) -> Status {
                return make_error(text);
            });
    }

    void on_start_detached(StartFunction function) {
        std::lock_guard guard(m_lock);
        m_start_function = std::move(function);
    }

    // Inspection.
    std::vector<ProcessCall> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    std::vector<ProcessCall> runs() const { return calls_of(ProcessCall::Kind::run); }
    std::vector<ProcessCall> detached_starts() const { return calls_of(ProcessCall::Kind::detached); }

    // Forgets the recorded calls; programmed results stay.
    void clear_calls() {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

private:
    std::vector<ProcessCall> calls_of(ProcessCall::Kind kind) const {
        std::lock_guard guard(m_lock);
        std::vector<ProcessCall> found;
        for (const auto& call : m_calls) {
            if (call.kind == kind)
                found.push_back(call);
        }
        return found;
    }

    mutable std::mutex m_lock;
    std::vector<ProcessCall> m_calls;
    std::deque<Result<ProcessOutput>> m_run_results;
    std::deque<Status> m_start_results;
    RunFunction m_run_function;
    StartFunction m_start_function;
};

} // namespace velmora::testing
