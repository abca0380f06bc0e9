// Idle time from GetLastInputInfo and GetTickCount.

#include "platform/windows/last_input_idle.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {

std::optional<std::uint64_t> LastInputIdleSource::idle_seconds() {
    LASTINPUTINFO last_input{};
    last_input.cbSize = sizeof(last_input);
    if (!GetLastInputInfo(&last_input))
        return std::nullopt;
    // The last input is read first, so the tick count now is never earlier than it.
    return idle_seconds_from_ticks(GetTickCount(), last_input.dwTime);
}

} // namespace velmora
