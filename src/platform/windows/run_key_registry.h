#pragma once

// The current user's Run key through RegOpenKeyExW, RegQueryValueExW, RegSetValueExW, RegDeleteValueW and
// RegCloseKey, and the running executable's path through GetModuleFileNameW.

#include "platform/run_key_registry.h"

#include <map>
#include <mutex>
#include <thread>

namespace velmora {

// The settings are read from many threads at once, and each read opens, queries and closes the key. So
// that two such sequences never act on each other's key, every thread has its own: the calls after
// open_run_key act on the key that the same thread opened, until that thread closes it.
class Win32RunKeyRegistry final : public RunKeyRegistry {
public:
    Win32RunKeyRegistry() = default;
    Win32RunKeyRegistry(const Win32RunKeyRegistry&) = delete;
    Win32RunKeyRegistry& operator=(const Win32RunKeyRegistry&) = delete;
    // Closes any key a thread left open.
    ~Win32RunKeyRegistry() override;

    // Nothing when GetModuleFileNameW fails, whatever the length of the path.
    std::optional<std::u16string> executable_path() override;
    // KEY_QUERY_VALUE or KEY_SET_VALUE only. A key this thread still had open is closed first.
    long open_run_key(Access access) override;
    // Without an open key of this thread, these answer ERROR_INVALID_HANDLE.
    long query_value(const std::u16string& name) override;
    // A byte count beyond `data` is refused with ERROR_INVALID_PARAMETER rather than read past its end.
    long set_string_value(const std::u16string& name, const std::u16string& data,
                          std::uint32_t byte_count) override;
    long delete_value(const std::u16string& name) override;
    void close_run_key() override;

private:
    // This thread's open key (an HKEY), or null.
    void* thread_key() const;

    mutable std::mutex m_lock;
    std::map<std::thread::id, void*> m_open_keys;
};

} // namespace velmora
