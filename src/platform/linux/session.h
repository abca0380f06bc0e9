#pragma once

// The desktop session the program runs in, as its environment describes it (XDG_SESSION_TYPE,
// WAYLAND_DISPLAY, DISPLAY, XDG_CURRENT_DESKTOP).

#include <string>
#include <string_view>

namespace velmora {

enum class SessionType {
    x11,
    wayland,
    // Neither: a text console, or a session that names no display at all.
    none,
};

struct SessionEnvironment {
    std::string session_type;    // XDG_SESSION_TYPE
    std::string wayland_display; // WAYLAND_DISPLAY
    std::string display;         // DISPLAY
    std::string current_desktop; // XDG_CURRENT_DESKTOP

    static SessionEnvironment from_process();
};

// The session's own word (XDG_SESSION_TYPE "wayland" or "x11") decides. Without it (a session started by
// hand, a test's compositor), a Wayland display wins over an X display: in a Wayland session DISPLAY names
// XWayland, which sees neither the user's input nor the outputs. The mere presence of DISPLAY never makes a
// Wayland session an X11 one.
SessionType session_type(const SessionEnvironment& environment);

// Whether XDG_CURRENT_DESKTOP (a colon-separated list such as "ubuntu:GNOME") names `desktop`, ignoring
// case.
bool desktop_is(const SessionEnvironment& environment, std::string_view desktop);

} // namespace velmora
