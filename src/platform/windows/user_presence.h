#pragma once

// The user's presence signalled through SetThreadExecutionState and mouse_event.

#include "platform/input_hooks.h"

namespace velmora {

// Any thread may call. Neither call reports anything.
class Win32UserPresence final : public UserPresence {
public:
    // ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED on the calling thread: the request lasts until
    // that thread changes its execution state again or ends.
    void require_display() override;
    // Two relative moves, down one pixel and back up; they count as input, so the system's idle timers start
    // afresh and the pointer ends where it was.
    void nudge_pointer() override;
};

} // namespace velmora
