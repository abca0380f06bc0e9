// The XDG base directory variables (XDG_CONFIG_HOME, HOME) and folder creation in the file system.

#include "platform/linux/xdg_data_location.h"

#include "core/atomic_file.h"

#include <cstdlib>
#include <system_error>

namespace velmora {

std::optional<std::filesystem::path> xdg_config_home(const std::optional<std::string>& xdg_config_home_value,
                                                     const std::optional<std::string>& home_value) {
    if (xdg_config_home_value && !xdg_config_home_value->empty()) {
        std::filesystem::path configured(*xdg_config_home_value);
        if (configured.is_absolute())
            return configured;
    }
    if (home_value && !home_value->empty())
        return std::filesystem::path(*home_value) / ".config";
    return std::nullopt;
}

std::optional<std::string> environment_value(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

XdgDataLocation::XdgDataLocation(const std::optional<std::string>& xdg_config_home_value,
                                 const std::optional<std::string>& home_value) {
    if (auto config_home = xdg_config_home(xdg_config_home_value, home_value))
        m_dir = *config_home / "velmora";
}

XdgDataLocation XdgDataLocation::from_environment() {
    return XdgDataLocation(environment_value("XDG_CONFIG_HOME"), environment_value("HOME"));
}

std::filesystem::path XdgDataLocation::app_data_dir() const {
    if (!m_dir)
        return ".";
    // Created on every call so that a folder removed while the program runs comes back at the next write;
    // a failure shows up later as the failure to write a file there.
    static_cast<void>(create_private_folders(*m_dir));
    return *m_dir;
}

} // namespace velmora
