#pragma once

// The keep-awake request as a recorder: every hold and release is logged in order ("hold", "release"), and
// held() follows the request the way the real one does (holding twice is holding once, any release ends
// it). Safe to call from any thread.

#include "platform/keep_awake.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

class FakeKeepAwake final : public KeepAwake {
public:
    void hold() override {
        std::lock_guard guard(m_lock);
        m_calls.emplace_back("hold");
        m_held = true;
    }

    void release() override {
        std::lock_guard guard(m_lock);
        m_calls.emplace_back("release");
        m_held = false;
    }

    bool held() const {
        std::lock_guard guard(m_lock);
        return m_held;
    }

    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    std::size_t hold_count() const { return count("hold"); }
    std::size_t release_count() const { return count("release"); }

    void clear_calls() {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

private:
    std::size_t count(const char* call) const {
        std::lock_guard guard(m_lock);
        return static_cast<std::size_t>(std::count(m_calls.begin(), m_calls.end(), call));
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    bool m_held = false;
};

} // namespace velmora::testing
