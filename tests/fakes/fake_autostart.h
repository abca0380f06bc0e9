#pragma once

// Autostart registration as a flag: set_autostart records its argument and, unless a failure text is
// configured, sets the flag; is_autostart_registered answers the flag.

#include "platform/autostart.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeAutostart final : public AutostartStore {
public:
    explicit FakeAutostart(bool registered = false) : m_registered(registered) {}

    bool is_autostart_registered() override {
        std::lock_guard guard(m_lock);
        return m_registered;
    }

    Status set_autostart(bool enable) override {
        std::lock_guard guard(m_lock);
        m_set_calls.push_back(enable);
        if (m_set_failure)
            return make_error(*m_set_failure);
        m_registered = enable;
        return Status::success();
    }

    // The registration changed outside the program.
    void set_registered(bool registered) {
        std::lock_guard guard(m_lock);
        m_registered = registered;
    }

    bool registered() const {
        std::lock_guard guard(m_lock);
        return m_registered;
    }

    // Every later set_autostart fails with `text` and leaves the flag alone, until succeed_set.
    void fail_set_with(std::string text) {
        std::lock_guard guard(m_lock);
        m_set_failure = std::move(text);
    }

    void succeed_set() {
        std::lock_guard guard(m_lock);
        m_set_failure.reset();
    }

    // The arguments of every set_autostart call, in order.
    std::vector<bool> set_calls() const {
        std::lock_guard guard(m_lock);
        return m_set_calls;
    }

private:
    mutable std::mutex m_lock;
    bool m_registered;
    std::optional<std::string> m_set_failure;
    std::vector<bool> m_set_calls;
};

} // namespace velmora::testing
