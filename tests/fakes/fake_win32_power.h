#pragma once

// The Win32 power calls as a recorder: nothing reaches Windows. Each call is kept, in order, as a short text
// ("enable_shutdown_privilege", "set_suspend_state(hibernate=false, force=true)", "last_error",
// "broadcast_display_off"); SetSuspendState answers from a queue, then a fixed answer (false unless told);
// GetLastError answers a programmed code. Safe to call from any thread.

#include "platform/win32_power.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

class FakeWin32Power final : public Win32Power {
public:
    void enable_shutdown_privilege() override { record("enable_shutdown_privilege"); }

    bool set_suspend_state(bool hibernate, bool force) override {
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::string("set_suspend_state(hibernate=") + (hibernate ? "true" : "false") +
                          ", force=" + (force ? "true" : "false") + ")");
        if (!m_suspend_answers.empty()) {
            bool answer = m_suspend_answers.front();
            m_suspend_answers.pop_front();
            return answer;
        }
        return m_suspend_answer;
    }

    std::uint32_t last_error() override {
        std::lock_guard guard(m_lock);
        m_calls.emplace_back("last_error");
        return m_last_error;
    }

    void broadcast_display_off() override { record("broadcast_display_off"); }

    // Programming.
    void queue_suspend_answer(bool succeeds) {
        std::lock_guard guard(m_lock);
        m_suspend_answers.push_back(succeeds);
    }
    void set_suspend_answer(bool succeeds) {
        std::lock_guard guard(m_lock);
        m_suspend_answer = succeeds;
    }
    void set_last_error(std::uint32_t code) {
        std::lock_guard guard(m_lock);
        m_last_error = code;
    }

    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

private:
    void record(const char* call) {
        std::lock_guard guard(m_lock);
        m_calls.emplace_back(call);
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::deque<bool> m_suspend_answers;
    bool m_suspend_answer = false;
    std::uint32_t m_last_error = 0;
};

} // namespace velmora::testing
