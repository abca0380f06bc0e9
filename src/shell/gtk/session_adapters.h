#pragma once

// The one place that looks at the desktop session and picks the adapters for what the program reads from
// and drives in it: idle time, display power, Smart Screen Off's input, the pointer nudge, volume keys.

#include "platform/display.h"
#include "platform/input.h"
#include "platform/input_hooks.h"
#include "platform/linux/session.h"
#include "shell/gtk/main_thread.h"

#include <functional>
#include <gio/gio.h>
#include <memory>
#include <string>

namespace velmora {

struct SessionAdapters {
    SessionType type = SessionType::none;
    std::unique_ptr<IdleSource> idle;
    std::unique_ptr<Display> display;
    std::unique_ptr<InputHooks> input_hooks;
    std::unique_ptr<UserPresence> user_presence;
    std::unique_ptr<VolumeKeys> volume_keys;
    // Called on the main thread once the event loop has ended.
    std::function<void()> shut_down;
};

// Main thread, once GTK is initialised. `session_bus` may be null (no session bus), and is not owned.
//
// X11 sessions: MIT-SCREEN-SAVER idle time, DPMS, XInput2 with a grab, XTest.
// Wayland sessions never use an X11 adapter for the session's state, even with XWayland beside them: X11
// sees neither the user's input nor the outputs there. What the compositor does not offer is refused with a
// reason rather than pretended.
SessionAdapters pick_session_adapters(const SessionEnvironment& environment, GDBusConnection* session_bus,
                                      const MainThread& main_thread);

} // namespace velmora
