#pragma once

// Display power: force the monitor off or on (X11 DPMS, GNOME's display configuration or a Wayland
// compositor's output power on Linux; SC_MONITORPOWER broadcasts on Windows).

#include "core/result.h"

namespace velmora {

class Display {
public:
    virtual ~Display() = default;
    // Whether this session lets the program switch the display off; the error says why not (no DPMS, no
    // interface of the compositor's). Asked before the display-off action or Smart Screen Off promises
    // anything, so that neither reports a success that changes nothing.
    virtual Status check_available() = 0;
    // Off until turn_on: Smart Screen Off keeps it off while the pointer moves and brings it back itself.
    virtual Status turn_off() = 0;
    virtual Status turn_on() = 0;
    // The one-shot display-off action: off until the user's next input brings it back. Where the system
    // wakes the display on input by itself this is turn_off; where a compositor leaves that to its client,
    // the adapter watches for the input and turns the display on.
    virtual Status turn_off_until_input() { return turn_off(); }
};

} // namespace velmora
