// The desktop session from the process environment (XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY,
// XDG_CURRENT_DESKTOP).

#include "platform/linux/session.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace velmora {

namespace {

// Takes four environment variables as a snapshot of strings and answers from that snapshot alone.
// Only from_process reads the environment, through variable; session_type and desktop_is work on
// any snapshot they are given. An unset variable becomes an empty string, so both treat it like
// one set to nothing.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

SessionEnvironment SessionEnvironment::from_process() {
    return {variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("DISPLAY"),
            variable("XDG_CURRENT_DESKTOP")};
}

SessionType session_type(const SessionEnvironment& environment) {
    if (same_ignoring_case(environment.session_type, "wayland"))
        return SessionType::wayland;
    if (same_ignoring_case(environment.session_type, "x11"))
        return SessionType::x11;
    // Any other session type, such as "tty", also falls through to the display variables.
    if (!environment.wayland_display.empty())
        return SessionType::wayland;
    if (!environment.display.empty())
        return SessionType::x11;
    return SessionType::none;
}

bool desktop_is(const SessionEnvironment& environment, std::string_view desktop) {
    std::string_view rest = environment.current_desktop;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        // For "ubuntu:GNOME" the second pass finds no colon, and substr(0, npos) then yields all
        // of "GNOME".
        if (same_ignoring_case(rest.substr(0, colon), desktop))
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace velmora
