#pragma once

// An Xlib connection of the adapter's own, so that its use never meets the toolkit's connection.

#include <mutex>
#include <string>

// Xlib's display type, declared here so that users of this header do not pull in Xlib's macros.
struct _XDisplay;

namespace velmora {

// Opened on first use, and tried again on every later use while the server cannot be reached, so a display
// that appears later is still found. Closed with the object.
class X11Connection {
public:
    // `display_name` names the X display; empty means the one in $DISPLAY.
    explicit X11Connection(std::string display_name);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The open display, or null when the server cannot be reached. Only one thread at a time may use the
    // connection: callers hold lock() from this call until they are done with the display.
    _XDisplay* display();
    std::mutex& lock() { return m_lock; }

private:
    std::mutex m_lock;
    std::string m_display_name;
    _XDisplay* m_display = nullptr;
};

} // namespace velmora
