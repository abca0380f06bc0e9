#pragma once

// The tray as a recorder of the states it was refreshed with, in order. Safe to call from any thread.

#include "platform/tray_refresher.h"
#include "timer/timer_engine.h"

#include <mutex>
#include <vector>

namespace velmora::testing {

class FakeTrayRefresher final : public TrayRefresher {
public:
    void refresh_tray(const TimerState& state) override {
        std::lock_guard guard(m_lock);
        m_refreshes.push_back(state);
    }

    std::vector<TimerState> refreshes() const {
        std::lock_guard guard(m_lock);
        return m_refreshes;
    }
    void clear() {
        std::lock_guard guard(m_lock);
        m_refreshes.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<TimerState> m_refreshes;
};

} // namespace velmora::testing
