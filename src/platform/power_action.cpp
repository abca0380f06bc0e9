/*
 * Turns a power action into either of its two spellings through tables indexed by the enumerator,
 * and reads back the JSON spelling alone.
 */
#include "platform/power_action.h"

#include "core/enum_names.h"

namespace velmora {

namespace {

// Must keep PowerAction's order: sign_out is 5, so it takes element 5.
constexpr std::array<std::string_view, 7> action_names{"shutdown", "restart",  "sleep",           "hibernate",
                                                       "lock",     "sign_out", "turn_off_display"};
constexpr std::array<std::string_view, 7> action_variant_names{
    "Shutdown", "Restart", "Sleep", "Hibernate", "Lock", "SignOut", "TurnOffDisplay"};

} // namespace

std::string_view json_name(PowerAction action) {
    // at() throws std::out_of_range for an index past 6.
    return action_names.at(index_of(action));
}

std::string_view variant_name(PowerAction action) {
    return action_variant_names.at(index_of(action));
}

std::optional<PowerAction> parse_power_action(std::string_view name) {
    return find_by_name<PowerAction>(action_names, name);
}

} // namespace velmora
