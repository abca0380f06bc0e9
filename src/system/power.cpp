#include "system/power.h"

#include "platform/console.h"
#include "system/power_common.h"

#include <utility>

namespace velmora {

Result<std::string> execute_power_action(PowerActions& actions, Console& console, PowerAction action,
                                         bool forced, bool dry_run) {
    if (dry_run) {
        std::string message(power_text::dry_run_prefix);
        message += variant_name(action);
        console.out_line(message);
        return message;
    }
    return actions.perform(action, forced);
}

Result<std::string> schedule_display_off(ThreadStarter& threads, Sleeper& sleeper,
                                         std::function<void()> turn_off) {
    // The thread holds the sleeper and the display call by reference: both belong to the program's platform
    // adapters, which live as long as the process.
    Status started = threads.start_detached([&sleeper, turn_off = std::move(turn_off)] {
        sleeper.sleep_for(display_off_delay);
        turn_off();
    });
    if (!started)
        return make_error("Failed to schedule the display turn-off: " + started.error());
    return std::string(power_text::display_off_scheduled);
}

} // namespace velmora
