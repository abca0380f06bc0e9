// Xlib: a client connection to the X server (XOpenDisplay, XCloseDisplay).

#include "platform/linux/x11/x11_connection.h"

#include <X11/Xlib.h>
#include <utility>

namespace velmora {

X11Connection::X11Connection(std::string display_name) : m_display_name(std::move(display_name)) {}

X11Connection::~X11Connection() {
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

_XDisplay* X11Connection::display() {
    if (m_display == nullptr)
        m_display = XOpenDisplay(m_display_name.empty() ? nullptr : m_display_name.c_str());
    return m_display;
}

} // namespace velmora
