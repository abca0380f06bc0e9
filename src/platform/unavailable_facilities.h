#pragma once

// Stand-ins for what a session does not offer: each says so rather than pretending (an idle time of 0 keeps
// a timer from ever firing, a display "turned off" that stays lit is a success that changes nothing).

#include "platform/display.h"
#include "platform/input.h"
#include "platform/input_hooks.h"

#include <optional>
#include <string>
#include <utility>

namespace velmora {

class NoIdleSource final : public IdleSource {
public:
    std::optional<std::uint64_t> idle_seconds() override { return std::nullopt; }
};

class NoDisplayPower final : public Display {
public:
    explicit NoDisplayPower(std::string reason) : m_reason(std::move(reason)) {}
    Status check_available() override { return make_error(m_reason); }
    Status turn_off() override { return make_error(m_reason); }
    Status turn_on() override { return make_error(m_reason); }

private:
    std::string m_reason;
};

// Where no client may move the pointer or ask for the display (Wayland), nothing is done: the display's own
// wake at the end of Smart Screen Off is what brings the session back.
class NoUserPresence final : public UserPresence {
public:
    void require_display() override {}
    void nudge_pointer() override {}
};

} // namespace velmora
