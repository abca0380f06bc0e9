// X11 MIT-SCREEN-SAVER extension: the server's time since the last user input (XScreenSaverQueryInfo).

#include "platform/linux/x11/x11_idle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace velmora {

std::optional<std::uint64_t> X11IdleSource::idle_seconds() {
    std::lock_guard guard(m_connection.lock());
    Display* display = m_connection.display();
    if (display == nullptr)
        return std::nullopt;

    int event_base = 0;
    int error_base = 0;
    if (!XScreenSaverQueryExtension(display, &event_base, &error_base))
        return std::nullopt;

    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr)
        return std::nullopt;
    std::optional<std::uint64_t> seconds;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0)
        seconds = info->idle / 1000u; // milliseconds since the last input, truncated to whole seconds
    XFree(info);
    return seconds;
}

} // namespace velmora
