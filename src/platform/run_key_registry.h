#pragma once

// The few registry calls behind the Windows autostart value, as thin as the Win32 API itself, so that the
// decision logic (texts, byte count, order of calls) is portable and tested everywhere.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class RunKeyRegistry {
public:
    virtual ~RunKeyRegistry() = default;
    enum class Access { query_value, set_value };
    // Full path of the running executable, or nothing when it cannot be found.
    virtual std::optional<std::u16string> executable_path() = 0;
    // Opens HKCU\Software\Microsoft\Windows\CurrentVersion\Run; returns the registry status (0 = success).
    virtual long open_run_key(Access access) = 0;
    // RegQueryValueExW without type or data buffers; returns the status.
    virtual long query_value(const std::u16string& name) = 0;
    // RegSetValueExW with REG_SZ; `data` holds the UTF-16 code units including the terminating null.
    virtual long set_string_value(const std::u16string& name, const std::u16string& data,
                                  std::uint32_t byte_count) = 0;
    virtual long delete_value(const std::u16string& name) = 0;
    virtual void close_run_key() = 0;
};

} // namespace velmora
