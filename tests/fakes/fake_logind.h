#pragma once

// The login manager as a recorder: nothing reaches the machine. Each call is kept, in order, as a short text
// ("power_off(forced=true)", "lock_session()"); each succeeds unless a failure text was programmed for its
// name ("power_off", "lock_session", ...). Safe to call from any thread.

#include "platform/logind.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeLogind final : public Logind {
public:
    Status power_off(bool forced) override { return record("power_off", forced); }
    Status reboot(bool forced) override { return record("reboot", forced); }
    Status suspend(bool forced) override { return record("suspend", forced); }
    Status hibernate(bool forced) override { return record("hibernate", forced); }
    Status lock_session() override { return record("lock_session"); }
    Status terminate_session() override { return record("terminate_session"); }

    // Every later call of `name` fails with `text`.
    void fail(const std::string& name, std::string text) {
        std::lock_guard guard(m_lock);
        m_failures[name] = std::move(text);
    }

    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

private:
    Status record(const std::string& name, bool forced) {
        return answer(name, name + "(forced=" + (forced ? "true" : "false") + ")");
    }
    Status record(const std::string& name) { return answer(name, name + "()"); }

    Status answer(const std::string& name, std::string call) {
        std::lock_guard guard(m_lock);
        m_calls.push_back(std::move(call));
        if (auto failure = m_failures.find(name); failure != m_failures.end())
            return make_error(failure->second);
        return Status::success();
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::map<std::string, std::string> m_failures;
};

} // namespace velmora::testing
