#pragma once

// The one place that looks at the desktop session and picks the adapters for what the program reads from
// and drives in it: idle time, display power, Smart Screen Off's input, the pointer nudge, keep-awake.

#include "platform/display.h"
#include "platform/input.h"
#include "platform/input_hooks.h"
#include "platform/keep_awake.h"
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
    // The desktop's own inhibitor, a part of keep_awake where the desktop needs it.
    std::unique_ptr<KeepAwake> desktop_inhibitor;
    // The keep-awake request as this desktop honours it.
    std::unique_ptr<KeepAwake> keep_awake;
    // Called on the main thread once the event loop has ended.
    std::function<void()> shut_down;
};

// Main thread, once GTK is initialised. `session_bus` may be null (no session bus), and is not owned;
// `logind_keep_awake` (the login manager's idle lock) outlives the adapters.
//
// X11 sessions: MIT-SCREEN-SAVER idle time, DPMS, XInput2 with a grab, XTest.
// Wayland sessions never use an X11 adapter for the session's state, even with XWayland beside them: X11
// sees neither the user's input nor the outputs there. GNOME (mutter offers its idle monitor and display
// configuration over D-Bus): mutter's idle time and PowerSaveMode, Smart Screen Off through black
// fullscreen windows of ours. What the compositor does not offer is refused with a reason rather than
// pretended.
// Keep-awake, in either kind of session: GNOME's automatic suspend heeds only its own session manager's
// inhibitors, so GNOME gets both those and the login manager's lock; KDE's power management takes the
// login manager's idle lock as "keep the screen on", so KDE gets the desktop's inhibitor alone; other
// desktops get the login manager's lock.
SessionAdapters pick_session_adapters(const SessionEnvironment& environment, GDBusConnection* session_bus,
                                      const MainThread& main_thread, KeepAwake& logind_keep_awake);

} // namespace velmora
