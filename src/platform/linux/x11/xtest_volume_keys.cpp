// X11 XTEST extension: synthetic key presses of the volume-down media key (XTestFakeKeyEvent).

#include "platform/linux/x11/xtest_volume_keys.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velmora {

void XTestVolumeKeys::press_volume_down(std::uint32_t presses) {
    if (presses == 0)
        return;
    std::lock_guard guard(m_connection.lock());
    Display* display = m_connection.display();
    if (display == nullptr)
        return;

    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return;
    // Looked up at every call: the keyboard map may change while the program runs.
    KeyCode key = XKeysymToKeycode(display, XF86XK_AudioLowerVolume);
    if (key == 0)
        return;

    for (std::uint32_t press = 0; press < presses; ++press) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
    }
    XSync(display, False);
}

} // namespace velmora
