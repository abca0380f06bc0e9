#pragma once

// The display as the program tests see it: in automation mode the display's power is not touched (Xvfb has
// no DPMS, and a test must never darken a real monitor). Each call writes one line on the standard output,
// "[Automation] display off at <ms>" or "[Automation] display on at <ms>", with the milliseconds since 1970
// at the call, and succeeds.

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"

#include <string_view>

namespace velmora {

class AutomationDisplay final : public Display {
public:
    AutomationDisplay(Console& console, const Clock& clock) : m_console(console), m_clock(clock) {}

    // The recorder stands for a display that can always be switched off.
    Status check_available() override { return Status::success(); }
    Status turn_off() override;
    Status turn_on() override;

private:
    Status record(std::string_view call);

    Console& m_console;
    const Clock& m_clock;
};

} // namespace velmora
