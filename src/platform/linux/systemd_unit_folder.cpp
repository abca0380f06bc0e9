// The systemd user unit search path: the folder under the XDG configuration home where a user's own units
// live.

#include "platform/linux/systemd_unit_folder.h"

#include "platform/linux/xdg_data_location.h"

namespace velmora {

std::optional<std::filesystem::path>
systemd_user_unit_folder(const std::optional<std::string>& xdg_config_home_value,
                         const std::optional<std::string>& home_value) {
    if (auto config_home = xdg_config_home(xdg_config_home_value, home_value))
        return *config_home / "systemd" / "user";
    return std::nullopt;
}

std::optional<std::filesystem::path> systemd_user_unit_folder_from_environment() {
    return systemd_user_unit_folder(environment_value("XDG_CONFIG_HOME"), environment_value("HOME"));
}

} // namespace velmora
