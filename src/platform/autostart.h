#pragma once

// Start with the user's session: registered or not, and the switch.

#include "core/result.h"

namespace velmora {

class AutostartStore {
public:
    virtual ~AutostartStore() = default;
    virtual bool is_autostart_registered() = 0;
    virtual Status set_autostart(bool enable) = 0;
};

} // namespace velmora
