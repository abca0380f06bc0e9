// X11 XTEST extension: a synthetic relative pointer motion (XTestFakeRelativeMotionEvent).

#include "platform/linux/x11/xtest_user_presence.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace velmora {

void XTestUserPresence::nudge_pointer() {
    // Held until return, so the XSync below still runs under the lock.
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
    // One pixel down, then one back up, so the moves cancel out; CurrentTime is 0, here a delay of
    // none.
    XTestFakeRelativeMotionEvent(display, 0, 1, CurrentTime);
    XTestFakeRelativeMotionEvent(display, 0, -1, CurrentTime);
    // Without this, both requests could stay in Xlib's output buffer, since the connection remains
    // open afterwards.
    XSync(display, False);
}

} // namespace velmora
