#pragma once

// What the timer tells the tray after every change: the tray follows the timer's state.

namespace velmora {

struct TimerState;

class TrayRefresher {
public:
    virtual ~TrayRefresher() = default;
    // Never fails towards its caller.
    virtual void refresh_tray(const TimerState& state) = 0;
};

} // namespace velmora
