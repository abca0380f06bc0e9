#pragma once

// The XDG base directory rule for the user's configuration folder, and the application data folder in it.

#include "platform/data_location.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// $XDG_CONFIG_HOME when it is set to an absolute path, else $HOME/.config, else nothing. Empty values count
// as unset, and a relative XDG_CONFIG_HOME is ignored as the XDG rule requires.
std::optional<std::filesystem::path> xdg_config_home(const std::optional<std::string>& xdg_config_home_value,
                                                     const std::optional<std::string>& home_value);

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> environment_value(const char* name);

// <config home>/velmora, or the current directory "." when there is no config home; in that case nothing is
// created.
class XdgDataLocation final : public DataLocation {
public:
    XdgDataLocation(const std::optional<std::string>& xdg_config_home_value,
                    const std::optional<std::string>& home_value);

    // Reads XDG_CONFIG_HOME and HOME once.
    static XdgDataLocation from_environment();

    std::filesystem::path app_data_dir() const override;

private:
    std::optional<std::filesystem::path> m_dir;
};

} // namespace velmora
