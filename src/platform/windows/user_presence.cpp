// The user's presence signalled through SetThreadExecutionState and mouse_event.

#include "platform/windows/user_presence.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {

void Win32UserPresence::require_display() {
    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
}

void Win32UserPresence::nudge_pointer() {
    // mouse_event takes the relative move as a DWORD; -1 is passed in its two's-complement form.
    constexpr DWORD one_pixel_up = static_cast<DWORD>(-1);
    mouse_event(MOUSEEVENTF_MOVE, 0, 1, 0, 0);
    mouse_event(MOUSEEVENTF_MOVE, 0, one_pixel_up, 0, 0);
}

} // namespace velmora
