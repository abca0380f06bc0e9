#pragma once

// Start with the session: an XDG autostart desktop entry, <config home>/autostart/velmora.desktop.

#include "platform/autostart.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The Exec value that runs `executable` with no arguments: the path in double quotes with the Desktop Entry
// quoting and string escapes applied, so that any path, including one with spaces, quotes or percent signs,
// comes back whole.
std::string desktop_entry_exec_value(std::string_view executable);

// The whole desktop entry for `executable`.
std::string desktop_entry_text(std::string_view executable);

class XdgAutostart final : public AutostartStore {
public:
    // `config_home` is the user's configuration folder (see xdg_config_home), nothing when it is unknown;
    // `executable` is the absolute path of the running program, nothing when it cannot be found.
    XdgAutostart(std::optional<std::filesystem::path> config_home,
                 std::optional<std::filesystem::path> executable);

    // Reads XDG_CONFIG_HOME, HOME and /proc/self/exe once.
    static XdgAutostart from_environment();

    // Nothing when the configuration folder is unknown.
    std::optional<std::filesystem::path> entry_path() const;

    // Registered means the entry file exists.
    bool is_autostart_registered() override;

    // Enabling writes the entry (replacing one that names an older path) through a temporary file;
    // disabling removes it, and an entry that does not exist is no error.
    Status set_autostart(bool enable) override;

private:
    std::optional<std::filesystem::path> m_config_home;
    std::optional<std::filesystem::path> m_executable;
};

} // namespace velmora
