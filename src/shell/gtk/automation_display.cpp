/*
 * Writes each display switch as a timestamped console line and reports success.
 */
#include "shell/gtk/automation_display.h"

#include <chrono>
#include <string>

namespace velmora {

Status AutomationDisplay::turn_off() {
    return record("display off");
}

Status AutomationDisplay::turn_on() {
    return record("display on");
}

Status AutomationDisplay::record(std::string_view call) {
    // Rounds down to whole milliseconds since the clock's epoch: 1500.7 ms prints as 1500.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(m_clock.now()).time_since_epoch().count();
    m_console.out_line("[Automation] " + std::string(call) + " at " + std::to_string(ms));
    return Status::success();
}

} // namespace velmora
