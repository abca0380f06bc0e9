// The current user's Run key through RegOpenKeyExW, RegQueryValueExW, RegSetValueExW, RegDeleteValueW and
// RegCloseKey, and the running executable's path through GetModuleFileNameW.

#include "platform/windows/run_key_registry.h"

#include <cstddef>
#include <string>
#include <windows.h>

namespace velmora {

namespace {

constexpr const wchar_t* run_key_path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Copies unit by unit: wchar_t is 16 bits on Windows, so surrogate pairs pass through unchanged.
std::wstring wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

HKEY as_key(void* key) {
    return static_cast<HKEY>(key);
}

} // namespace

Win32RunKeyRegistry::~Win32RunKeyRegistry() {
    // Takes no lock, so no other thread may still be using the object.
    for (const auto& [thread, key] : m_open_keys)
        RegCloseKey(as_key(key));
}

std::optional<std::u16string> Win32RunKeyRegistry::executable_path() {
    // A path may exceed MAX_PATH; GetModuleFileNameW then fills the buffer and reports that it cut the path.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::nullopt;
        // A cut path reports the full buffer size as its length, so only a smaller length means
        // that the whole path fitted.
        if (length < buffer.size())
            return std::u16string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        // The size doubles from 260 through 520 and 1040 up to 33280; if the path is still cut
        // there, the search ends.
        if (buffer.size() >= 32768)
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

long Win32RunKeyRegistry::open_run_key(Access access) {
    // Storing a new key over an old entry would leak the old handle. As this comes first, a failed
    // open leaves the thread with no key at all.
    close_run_key();
    const REGSAM rights = access == Access::query_value ? KEY_QUERY_VALUE : KEY_SET_VALUE;
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key_path, 0, rights, &key);
    if (status == ERROR_SUCCESS) {
        std::lock_guard guard(m_lock);
        m_open_keys[std::this_thread::get_id()] = key;
    }
    return status;
}

long Win32RunKeyRegistry::query_value(const std::u16string& name) {
    void* key = thread_key();
    if (!key)
        return ERROR_INVALID_HANDLE;
    // Asks for neither type nor data, so the status only tells whether the value exists and can be
    // queried.
    return RegQueryValueExW(as_key(key), wide(name).c_str(), nullptr, nullptr, nullptr, nullptr);
}

long Win32RunKeyRegistry::set_string_value(const std::u16string& name, const std::u16string& data,
                                           std::uint32_t byte_count) {
    void* key = thread_key();
    if (!key)
        return ERROR_INVALID_HANDLE;
    // The size counts units without the string's implicit closing null: "abc" allows at most 6
    // bytes, so a null to be stored must be part of `data`.
    if (byte_count > data.size() * sizeof(char16_t))
        return ERROR_INVALID_PARAMETER;
    return RegSetValueExW(as_key(key), wide(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.data()), byte_count);
}

long Win32RunKeyRegistry::delete_value(const std::u16string& name) {
    void* key = thread_key();
    if (!key)
        return ERROR_INVALID_HANDLE;
    return RegDeleteValueW(as_key(key), wide(name).c_str());
}

void Win32RunKeyRegistry::close_run_key() {
    void* key = nullptr;
    {
        // The lock guards the map only. The entry is erased before the key is closed, so a later
        // call on this thread finds no stale handle.
        std::lock_guard guard(m_lock);
        auto open = m_open_keys.find(std::this_thread::get_id());
        if (open == m_open_keys.end())
            return;
        key = open->second;
        m_open_keys.erase(open);
    }
    RegCloseKey(as_key(key));
}

// The key is used after the lock is released; this holds because only the owning thread replaces
// or closes its entry while the object lives.
void* Win32RunKeyRegistry::thread_key() const {
    std::lock_guard guard(m_lock);
    auto open = m_open_keys.find(std::this_thread::get_id());
    return open == m_open_keys.end() ? nullptr : open->second;
}

} // namespace velmora
