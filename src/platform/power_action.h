#pragma once

// The seven power actions, shared by the timer, the tasks, the settings and the system's power calls, with
// their JSON names and variant names.

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

enum class PowerAction { shutdown, restart, sleep, hibernate, lock, sign_out, turn_off_display };

inline constexpr std::array<PowerAction, 7> all_power_actions{
    PowerAction::shutdown, PowerAction::restart,  PowerAction::sleep,           PowerAction::hibernate,
    PowerAction::lock,     PowerAction::sign_out, PowerAction::turn_off_display};

// "shutdown", "restart", "sleep", "hibernate", "lock", "sign_out", "turn_off_display".
std::string_view json_name(PowerAction action);
// "Shutdown", "Restart", "Sleep", "Hibernate", "Lock", "SignOut", "TurnOffDisplay".
std::string_view variant_name(PowerAction action);
std::optional<PowerAction> parse_power_action(std::string_view name);

} // namespace velmora
