#pragma once

// The D-Bus objects of mutter (GNOME's compositor) that the GNOME adapters use, on the session bus.

#include "platform/linux/gnome/session_bus_call.h"

namespace velmora {

// The idle monitor of all input devices together ("Core"); mutter keeps one per device besides it.
inline constexpr BusObject mutter_idle_monitor{
    "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor"};

inline constexpr BusObject mutter_display_config{
    "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig"};

} // namespace velmora
