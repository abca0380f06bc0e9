/*
 * Registers the program to start with Windows by querying, writing or deleting one value through
 * RunKeyRegistry. Each call opens the key with just the access it needs and, once it is open,
 * closes it before returning; status 0 means success.
 */
#include "settings/windows_autostart.h"

#include <cstdint>
#include <string>

namespace velmora {

namespace {

// Query, write and delete share this name; changing it would leave a value registered under the
// old one unnoticed and undeleted.
const std::u16string value_name = u"Velmora";

} // namespace

bool WindowsRunKeyAutostart::is_autostart_registered() {
    if (m_registry.open_run_key(RunKeyRegistry::Access::query_value) != 0)
        return false;
    long status = m_registry.query_value(value_name);
    m_registry.close_run_key();
    return status == 0;
}

Status WindowsRunKeyAutostart::set_autostart(bool enable) {
    std::optional<std::u16string> executable = m_registry.executable_path();
    if (!executable)
        return make_error("Failed to get current executable path");

    if (long status = m_registry.open_run_key(RunKeyRegistry::Access::set_value); status != 0)
        return make_error("Failed to open Windows Run registry key (error code " + std::to_string(status) +
                          ")");

    if (!enable) {
        static_cast<void>(m_registry.delete_value(value_name));
        m_registry.close_run_key();
        return Status::success();
    }

    // The quotation marks keep a path with spaces one command; the registry counts the terminating null too.
    std::u16string data = u"\"" + *executable + u"\"";
    data.push_back(u'\0');
    // Counts bytes, not characters: an 8-character path gives 8 + 2 quotation marks + 1 null = 11
    // units, so 22 bytes.
    auto byte_count = static_cast<std::uint32_t>(data.size() * sizeof(char16_t));
    long status = m_registry.set_string_value(value_name, data, byte_count);
    m_registry.close_run_key();
    if (status != 0)
        return make_error("Failed to set Windows Run registry value (error code " + std::to_string(status) +
                          ")");
    return Status::success();
}

} // namespace velmora
