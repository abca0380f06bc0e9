#pragma once

// The events a page missed while none was listening.

#include <string>
#include <utility>
#include <vector>

namespace velmora {

// Holds the latest event of each name, in the order the latest ones came. A page loads its whole state from
// the commands when it starts, so an older event of a name tells it nothing the newer one or the commands do
// not; the latest of each (a tray's "open-settings", the last "timer-tick") still counts. The number held is
// bounded by the number of event names.
template <class Payload> class HeldEvents {
public:
    void hold(std::string event, Payload payload) {
        std::erase_if(m_held, [&event](const auto& held) { return held.first == event; });
        m_held.emplace_back(std::move(event), std::move(payload));
    }

    // The held events, oldest first; none are held afterwards.
    std::vector<std::pair<std::string, Payload>> take() { return std::exchange(m_held, {}); }

private:
    std::vector<std::pair<std::string, Payload>> m_held;
};

} // namespace velmora
