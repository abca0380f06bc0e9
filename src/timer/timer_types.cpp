#include "timer/timer_types.h"

#include <cstddef>

namespace velmora {

namespace {

// Names indexed by enumerator value; the enumerations are declared in the order of these tables.
constexpr std::array<std::string_view, 4> status_names{"idle", "running", "paused", "completed"};
constexpr std::array<std::string_view, 3> mode_names{"countdown", "specific_time", "idle"};
constexpr std::array<std::string_view, 7> action_names{"shutdown", "restart",  "sleep",           "hibernate",
                                                       "lock",     "sign_out", "turn_off_display"};
constexpr std::array<std::string_view, 7> action_variant_names{
    "Shutdown", "Restart", "Sleep", "Hibernate", "Lock", "SignOut", "TurnOffDisplay"};

template <class Enum, std::size_t N>
std::optional<Enum> find_by_name(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name)
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

template <class Enum> std::size_t index_of(Enum value) {
    return static_cast<std::size_t>(value);
}

} // namespace

std::string_view json_name(TimerStatus status) {
    return status_names.at(index_of(status));
}
std::string_view json_name(TimerMode mode) {
    return mode_names.at(index_of(mode));
}
std::string_view json_name(PowerAction action) {
    return action_names.at(index_of(action));
}
std::string_view variant_name(PowerAction action) {
    return action_variant_names.at(index_of(action));
}

std::optional<TimerStatus> parse_timer_status(std::string_view name) {
    return find_by_name<TimerStatus>(status_names, name);
}

std::optional<TimerMode> parse_timer_mode(std::string_view name) {
    return find_by_name<TimerMode>(mode_names, name);
}

std::optional<PowerAction> parse_power_action(std::string_view name) {
    return find_by_name<PowerAction>(action_names, name);
}

} // namespace velmora
