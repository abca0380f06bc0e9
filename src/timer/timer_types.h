#pragma once

// The enumerations that describe the timer, with their JSON names; the timer's action is a PowerAction.

#include "platform/power_action.h"

#include <optional>
#include <string_view>

namespace velmora {

enum class TimerStatus { idle, running, paused, completed };
// after_program: acts a minute after a chosen program has ended.
enum class TimerMode { countdown, specific_time, idle, after_program };

std::string_view json_name(TimerStatus status);
std::string_view json_name(TimerMode mode);

std::optional<TimerStatus> parse_timer_status(std::string_view name);
std::optional<TimerMode> parse_timer_mode(std::string_view name);

} // namespace velmora
