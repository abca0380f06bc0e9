#pragma once

// Power actions as a recorder: nothing happens to the machine; every perform call is kept with its
// arguments and answered with a programmable outcome. An optional hook runs inside perform, so a test can
// look at the program's state at the moment the action is carried out. Safe to call from any thread.

#include "system/power.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakePowerActions final : public PowerActions {
public:
    struct Call {
        PowerAction action;
        bool forced;
        friend bool operator==(const Call&, const Call&) = default;
    };

    Result<std::string> perform(PowerAction action, bool forced) override {
        std::function<void()> hook;
        std::optional<std::string> failure;
        {
            std::lock_guard guard(m_lock);
            m_calls.push_back({action, forced});
            hook = m_on_perform;
            failure = m_failure;
        }
        if (hook)
            hook();
        if (failure)
            return make_error(*failure);
        return std::string("Action performed");
    }

    // Every later perform fails with `text`; nullopt makes them succeed again.
    void fail_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_failure = std::move(text);
    }
    void on_perform(std::function<void()> hook) {
        std::lock_guard guard(m_lock);
        m_on_perform = std::move(hook);
    }

    std::vector<Call> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_failure;
    std::function<void()> m_on_perform;
    std::vector<Call> m_calls;
};

} // namespace velmora::testing
