#pragma once

// Display power: force the monitor off or on (X11 DPMS on Linux; SC_MONITORPOWER broadcasts on Windows).

#include "core/result.h"

namespace velmora {

class Display {
public:
    virtual ~Display() = default;
    virtual Status turn_off() = 0;
    virtual Status turn_on() = 0;
};

} // namespace velmora
