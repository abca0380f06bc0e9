#pragma once

// The sound system's volume as a test sets it: a level, or a reason it cannot be reached; every change is
// recorded and may be refused. Safe to call from any thread.

#include "platform/system_volume.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeSystemVolume final : public SystemVolume {
public:
    Result<std::uint32_t> read_level() override {
        std::lock_guard guard(m_lock);
        if (m_unreachable)
            return make_error(*m_unreachable);
        return m_level;
    }

    Status set_level(std::uint32_t percent) override {
        std::lock_guard guard(m_lock);
        m_changes.push_back(percent);
        if (m_unreachable)
            return make_error(*m_unreachable);
        if (m_refusal)
            return make_error(*m_refusal);
        m_level = percent;
        return Status::success();
    }

    void set(std::uint32_t level) {
        std::lock_guard guard(m_lock);
        m_level = level;
        m_unreachable.reset();
    }
    // Every call fails with `reason` until set() is called.
    void make_unreachable(std::string reason) {
        std::lock_guard guard(m_lock);
        m_unreachable = std::move(reason);
    }
    // Changes fail with `reason` while it is set (reads still answer); nullopt lets them succeed again.
    void refuse_changes(std::optional<std::string> reason) {
        std::lock_guard guard(m_lock);
        m_refusal = std::move(reason);
    }

    std::uint32_t level() const {
        std::lock_guard guard(m_lock);
        return m_level;
    }
    // The levels asked for, in order, refused ones included.
    std::vector<std::uint32_t> changes() const {
        std::lock_guard guard(m_lock);
        return m_changes;
    }

private:
    mutable std::mutex m_lock;
    std::uint32_t m_level = 95;
    std::optional<std::string> m_unreachable;
    std::optional<std::string> m_refusal;
    std::vector<std::uint32_t> m_changes;
};

} // namespace velmora::testing
