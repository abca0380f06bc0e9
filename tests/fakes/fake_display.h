#pragma once

// The display's power as a recorder: counts the calls to turn it off and on, each answering success or a
// programmed failure text. Safe to call from any thread.

#include "platform/display.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velmora::testing {

class FakeDisplay final : public Display {
public:
    Status check_available() override {
        std::lock_guard guard(m_lock);
        if (m_unavailable)
            return make_error(*m_unavailable);
        return Status::success();
    }

    Status turn_off_until_input() override {
        std::lock_guard guard(m_lock);
        ++m_turn_offs_until_input;
        return answer();
    }

    Status turn_off() override {
        std::lock_guard guard(m_lock);
        ++m_turn_offs;
        return answer();
    }

    Status turn_on() override {
        std::lock_guard guard(m_lock);
        ++m_turn_ons;
        return answer();
    }

    // check_available answers `text` from now on; nullopt makes the display available again.
    void make_unavailable(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_unavailable = std::move(text);
    }

    // Every later call fails with `text`; nullopt makes them succeed again.
    void fail_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_failure = std::move(text);
    }

    int turn_offs() const {
        std::lock_guard guard(m_lock);
        return m_turn_offs;
    }
    int turn_ons() const {
        std::lock_guard guard(m_lock);
        return m_turn_ons;
    }
    int turn_offs_until_input() const {
        std::lock_guard guard(m_lock);
        return m_turn_offs_until_input;
    }

private:
    Status answer() const {
        if (m_failure)
            return make_error(*m_failure);
        return Status::success();
    }

    mutable std::mutex m_lock;
    int m_turn_offs = 0;
    int m_turn_ons = 0;
    int m_turn_offs_until_input = 0;
    std::optional<std::string> m_failure;
    std::optional<std::string> m_unavailable;
};

} // namespace velmora::testing
