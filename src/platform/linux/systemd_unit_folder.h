#pragma once

// The systemd user manager's folder for the user's own unit files: <config home>/systemd/user.

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// <config home>/systemd/user by the XDG rule of xdg_config_home, or nothing when neither value gives a
// configuration folder. The user manager looks there by its own environment, so the program must run with
// the same XDG_CONFIG_HOME as the manager for its entries to be seen (desktop sessions pass it on).
std::optional<std::filesystem::path>
systemd_user_unit_folder(const std::optional<std::string>& xdg_config_home_value,
                         const std::optional<std::string>& home_value);

// The same from XDG_CONFIG_HOME and HOME as they are now.
std::optional<std::filesystem::path> systemd_user_unit_folder_from_environment();

} // namespace velmora
