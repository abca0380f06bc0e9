#pragma once

// Carrying out a power action: the one place where the program acts on the machine's power state.

#include "core/result.h"
#include "platform/power_action.h"

namespace velmora {

class Console;

// A platform's way of performing the actions for real. The outcome is a fixed English success text or the
// failure text of the tool or service that refused.
class PowerActions {
public:
    virtual ~PowerActions() = default;
    virtual Result<std::string> perform(PowerAction action, bool forced) = 0;
};

// Dry run first: the line "[Dry Run] Successfully simulated action: <Variant>" goes to standard output and
// is the success text; nothing else happens (no tool, no privilege, no setting read).
Result<std::string> execute_power_action(PowerActions& actions, Console& console, PowerAction action,
                                         bool forced, bool dry_run);

} // namespace velmora
