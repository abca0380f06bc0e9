#pragma once

// The three enumerations that describe the timer, with their JSON names and, for actions, variant names.

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

enum class TimerStatus { idle, running, paused, completed };
enum class TimerMode { countdown, specific_time, idle };
enum class PowerAction { shutdown, restart, sleep, hibernate, lock, sign_out, turn_off_display };

inline constexpr std::array<PowerAction, 7> all_power_actions{
    PowerAction::shutdown, PowerAction::restart,  PowerAction::sleep,           PowerAction::hibernate,
    PowerAction::lock,     PowerAction::sign_out, PowerAction::turn_off_display};

std::string_view json_name(TimerStatus status);
std::string_view json_name(TimerMode mode);
std::string_view json_name(PowerAction action);
// "Shutdown", "Restart", "Sleep", "Hibernate", "Lock", "SignOut", "TurnOffDisplay".
std::string_view variant_name(PowerAction action);

std::optional<TimerStatus> parse_timer_status(std::string_view name);
std::optional<TimerMode> parse_timer_mode(std::string_view name);
std::optional<PowerAction> parse_power_action(std::string_view name);

} // namespace velmora
