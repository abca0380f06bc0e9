#pragma once

// The volume-down key as a counter: the total number of presses sent and the size of each request in order.
// Safe to call from any thread.

#include "platform/input.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace velmora::testing {

class FakeVolumeKeys final : public VolumeKeys {
public:
    void press_volume_down(std::uint32_t presses) override {
        std::lock_guard guard(m_lock);
        m_requests.push_back(presses);
        m_presses += presses;
    }

    std::uint64_t presses() const {
        std::lock_guard guard(m_lock);
        return m_presses;
    }

    // The `presses` argument of every call, in order (a call with 0 is recorded too).
    std::vector<std::uint32_t> requests() const {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    void clear() {
        std::lock_guard guard(m_lock);
        m_requests.clear();
        m_presses = 0;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_requests;
    std::uint64_t m_presses = 0;
};

} // namespace velmora::testing
