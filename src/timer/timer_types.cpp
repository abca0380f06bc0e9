#include "timer/timer_types.h"

#include "core/enum_names.h"

#include <array>

namespace velmora {

namespace {

constexpr std::array<std::string_view, 4> status_names{"idle", "running", "paused", "completed"};
constexpr std::array<std::string_view, 4> mode_names{"countdown", "specific_time", "idle", "after_program"};

} // namespace

std::string_view json_name(TimerStatus status) {
    return status_names.at(index_of(status));
}

std::string_view json_name(TimerMode mode) {
    return mode_names.at(index_of(mode));
}

std::optional<TimerStatus> parse_timer_status(std::string_view name) {
    return find_by_name<TimerStatus>(status_names, name);
}

std::optional<TimerMode> parse_timer_mode(std::string_view name) {
    return find_by_name<TimerMode>(mode_names, name);
}

} // namespace velmora
