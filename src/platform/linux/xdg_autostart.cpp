// XDG autostart desktop entries in the file system, and /proc/self/exe for the program's own path.

#include "platform/linux/xdg_autostart.h"

#include "core/atomic_file.h"
#include "platform/linux/xdg_data_location.h"

#include <system_error>

namespace velmora {

std::string desktop_entry_exec_value(std::string_view executable) {
    // First the quoting rule of the Exec key: inside double quotes, ", `, $ and \ take a backslash, and a
    // literal percent sign is doubled so that it is not read as a field code.
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';

    // Then the escapes of every string value, which readers undo before the quoting rule: a backslash is
    // doubled, and line breaks and tabs are written as escapes so that the value stays on its line.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::string desktop_entry_text(std::string_view executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmora\n"
           "Exec=" +
           desktop_entry_exec_value(executable) +
           "\n"
           "X-GNOME-Autostart-enabled=true\n"
           "Terminal=false\n";
}

XdgAutostart::XdgAutostart(std::optional<std::filesystem::path> config_home,
                           std::optional<std::filesystem::path> executable)
    : m_config_home(std::move(config_home)), m_executable(std::move(executable)) {}

XdgAutostart XdgAutostart::from_environment() {
    std::optional<std::filesystem::path> executable;
    std::error_code error;
    std::filesystem::path link_target = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && link_target.is_absolute())
        executable = std::move(link_target);
    return XdgAutostart(xdg_config_home(environment_value("XDG_CONFIG_HOME"), environment_value("HOME")),
                        std::move(executable));
}

std::optional<std::filesystem::path> XdgAutostart::entry_path() const {
    if (!m_config_home)
        return std::nullopt;
    return *m_config_home / "autostart" / "velmora.desktop";
}

bool XdgAutostart::is_autostart_registered() {
    auto entry = entry_path();
    std::error_code ignored;
    return entry && std::filesystem::exists(*entry, ignored);
}

Status XdgAutostart::set_autostart(bool enable) {
    // The executable is checked before anything else, for removal too, as the Windows form does.
    if (!m_executable)
        return make_error("Failed to get current executable path");
    auto entry = entry_path();
    if (!entry)
        return make_error("Failed to find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set");

    std::error_code error;
    if (!enable) {
        // Unlike the Windows form, a removal that fails for any reason but absence is reported: the entry
        // would otherwise keep starting the program while the settings claim it does not.
        if (!std::filesystem::remove(*entry, error) && error)
            return make_error(error.message());
        return Status::success();
    }

    if (Status created = create_private_folders(entry->parent_path()); !created)
        return created;
    return write_file_atomically(*entry, desktop_entry_text(m_executable->string()));
}

} // namespace velmora
