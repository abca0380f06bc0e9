// X11 DPMS (the DPMS extension through libXext): the monitor forced off and on.

#include "platform/linux/x11_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <memory>
#include <utility>
// Xlib's macro for int would replace velmora::Status in the rest of this file.
#undef Status

namespace velmora {

namespace {

struct DisplayClose {
    void operator()(::Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<::Display, DisplayClose>;

struct DpmsState {
    DisplayPtr display;
    bool enabled = false;
};

// A fresh connection to a server that can drive the monitor's power levels, and whether DPMS is enabled on
// it. Every request made on it afterwards is valid for such a server: an X error would go to the process-wide
// error handler, which by default ends the program.
Result<DpmsState> open_dpms(const std::optional<std::string>& name) {
    const char* requested = name ? name->c_str() : nullptr;
    DisplayPtr display(XOpenDisplay(requested));
    if (!display)
        return make_error("Cannot open the X display \"" + std::string(XDisplayName(requested)) + "\"");
    int event_base = 0;
    int error_base = 0;
    if (!DPMSQueryExtension(display.get(), &event_base, &error_base) || !DPMSCapable(display.get()))
        return make_error("The X server does not support DPMS");
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(display.get(), &level, &enabled))
        return make_error("The X server does not report its DPMS state");
    return DpmsState{std::move(display), enabled != False};
}

} // namespace

X11Display::X11Display(std::optional<std::string> display_name) : m_display_name(std::move(display_name)) {}

Status X11Display::turn_off() {
    Result<DpmsState> dpms = open_dpms(m_display_name);
    if (!dpms)
        return make_error(dpms.error());
    ::Display* display = dpms->display.get();
    // The server forces a level only while DPMS is enabled (BadMatch otherwise), so it is enabled first, as
    // the X tools do. It stays enabled: switching it off again would wake the monitor at once.
    if (!dpms->enabled)
        DPMSEnable(display);
    DPMSForceLevel(display, DPMSModeOff);
    XSync(display, False);
    return Status::success();
}

Status X11Display::turn_on() {
    Result<DpmsState> dpms = open_dpms(m_display_name);
    if (!dpms)
        return make_error(dpms.error());
    if (!dpms->enabled)
        return Status::success();
    ::Display* display = dpms->display.get();
    DPMSForceLevel(display, DPMSModeOn);
    XSync(display, False);
    return Status::success();
}

} // namespace velmora
