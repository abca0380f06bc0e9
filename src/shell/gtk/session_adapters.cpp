// The one place that looks at the desktop session and picks the adapters.

#include "shell/gtk/session_adapters.h"

#include "platform/linux/gnome/desktop_inhibitor.h"
#include "platform/linux/gnome/mutter_display_power.h"
#include "platform/linux/gnome/mutter_idle_monitor.h"
#include "platform/linux/wayland/wayland_display.h"
#include "platform/linux/wayland/wayland_idle.h"
#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_idle.h"
#include "platform/linux/x11/xinput_watcher.h"
#include "platform/linux/x11/xtest_user_presence.h"
#include "platform/unavailable_facilities.h"
#include "shell/gtk/blackout_windows.h"
#include "system/combined_keep_awake.h"

#include <gdk/gdkwayland.h>
#include <utility>

namespace velmora {

namespace {

// Turns the session type and the desktop's name into one set of objects for idle time, display
// power, input hooks, user presence and keep-awake. The session type picks the X11 or the Wayland
// set, and a session of neither type goes through the Wayland probes too. Those probes run from
// the preferred source to the weaker one and end in a No... class, so a caller gets an object
// rather than a null pointer. Keep-awake is added last, since it follows the desktop and not the
// session type.
constexpr const char* k_no_display_power =
    "This desktop offers no way for programs to switch the display off";

SessionAdapters x11_adapters() {
    // shut_down stays empty in this set, so a caller must test it before calling it.
    SessionAdapters adapters;
    adapters.type = SessionType::x11;
    adapters.idle = std::make_unique<X11IdleSource>();
    adapters.display = std::make_unique<X11Display>();
    adapters.input_hooks = std::make_unique<XInputWatcher>();
    adapters.user_presence = std::make_unique<XTestUserPresence>();
    return adapters;
}

// The compositor's connection: GTK's own when GTK runs on Wayland, otherwise (GDK_BACKEND=x11 in a Wayland
// session) one of ours for the life of the process. Null without a compositor.
wl_display* compositor_connection() {
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_WAYLAND_DISPLAY(display))
        return gdk_wayland_display_get_wl_display(display);
    // A null name lets libwayland take the socket name from WAYLAND_DISPLAY.
    return wl_display_connect(nullptr);
}

std::unique_ptr<IdleSource> wayland_idle(GDBusConnection* session_bus, wl_display* compositor) {
    if (MutterIdleMonitor::check_offered(session_bus))
        return std::make_unique<MutterIdleMonitor>(session_bus);
    if (compositor != nullptr) {
        // A failed create falls through to NoIdleSource and its error text is dropped.
        if (auto idle = WaylandIdleSource::create(compositor))
            return std::move(idle).value();
    }
    return std::make_unique<NoIdleSource>();
}

std::unique_ptr<Display> wayland_display(GDBusConnection* session_bus, wl_display* compositor) {
    // Built on the main thread: its wake-on-input watch is served by the main loop.
    auto mutter = std::make_unique<MutterDisplayPower>(session_bus);
    // The object is built first and then asked; one that cannot work is dropped when the function
    // returns.
    if (mutter->check_available())
        return mutter;
    if (compositor != nullptr) {
        auto power = std::make_unique<WaylandDisplayPower>(compositor);
        if (power->check_available())
            return power;
    }
    return std::make_unique<NoDisplayPower>(k_no_display_power);
}

SessionAdapters wayland_adapters(GDBusConnection* session_bus, const MainThread& main_thread) {
    SessionAdapters adapters;
    adapters.type = SessionType::wayland;
    wl_display* compositor = compositor_connection();
    adapters.idle = wayland_idle(session_bus, compositor);
    adapters.display = wayland_display(session_bus, compositor);
    auto blackout = std::make_unique<BlackoutWindows>(main_thread);
    // The raw pointer is taken before the move below. Moving a unique_ptr leaves the object where
    // it is, so the call stays valid as long as input_hooks keeps this object.
    adapters.shut_down = [windows = blackout.get()] { windows->shut_down(); };
    adapters.input_hooks = std::move(blackout);
    adapters.user_presence = std::make_unique<NoUserPresence>();
    return adapters;
}

void pick_keep_awake(SessionAdapters& adapters, const SessionEnvironment& environment,
                     GDBusConnection* session_bus, KeepAwake& logind_keep_awake) {
    // Finding mutter's idle monitor counts as GNOME too, so a desktop that runs mutter under
    // another name also gets the inhibitor.
    const bool gnome = desktop_is(environment, "GNOME") || MutterIdleMonitor::check_offered(session_bus);
    const bool kde = desktop_is(environment, "KDE");
    std::vector<KeepAwake*> parts;
    // The list cannot end up empty: skipping the login manager's lock requires kde, and kde adds
    // the inhibitor below.
    if (!kde)
        parts.push_back(&logind_keep_awake);
    if (gnome || kde) {
        adapters.desktop_inhibitor = std::make_unique<DesktopInhibitor>(session_bus);
        parts.push_back(adapters.desktop_inhibitor.get());
    }
    adapters.keep_awake = std::make_unique<CombinedKeepAwake>(std::move(parts));
}

} // namespace

SessionAdapters pick_session_adapters(const SessionEnvironment& environment, GDBusConnection* session_bus,
                                      const MainThread& main_thread, KeepAwake& logind_keep_awake) {
    SessionAdapters adapters;
    switch (session_type(environment)) {
    case SessionType::x11:
        adapters = x11_adapters();
        break;
    case SessionType::wayland:
        adapters = wayland_adapters(session_bus, main_thread);
        break;
    case SessionType::none:
        adapters = wayland_adapters(session_bus, main_thread);
        // Overwrites the wayland type set by the helper, so code that tests for a real Wayland
        // session does not match this one.
        adapters.type = SessionType::none;
        break;
    }
    pick_keep_awake(adapters, environment, session_bus, logind_keep_awake);
    return adapters;
}

} // namespace velmora
