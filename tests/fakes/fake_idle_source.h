#pragma once

// Idle time as a test sets it: a number of seconds, or nothing (the system cannot tell). Starts at 0. Safe
// to read from a worker thread while the test changes it.

#include "platform/input.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace velmora::testing {

class FakeIdleSource final : public IdleSource {
public:
    std::optional<std::uint64_t> idle_seconds() override {
        std::lock_guard guard(m_lock);
        ++m_queries;
        return m_seconds;
    }

    void set(std::optional<std::uint64_t> seconds) {
        std::lock_guard guard(m_lock);
        m_seconds = seconds;
    }

    // Moves the idle time on by `seconds` (no effect while the system cannot tell).
    void advance(std::uint64_t seconds) {
        std::lock_guard guard(m_lock);
        if (m_seconds)
            *m_seconds += seconds;
    }

    // A key press: the idle time starts again from 0.
    void input() { set(0); }

    std::uint64_t queries() const {
        std::lock_guard guard(m_lock);
        return m_queries;
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::uint64_t> m_seconds = 0;
    std::uint64_t m_queries = 0;
};

} // namespace velmora::testing
