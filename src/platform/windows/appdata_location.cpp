// The roaming application data folder %APPDATA%\Velmora, through GetEnvironmentVariableW and the file
// system.

#include "platform/windows/appdata_location.h"

#include <cstddef>
#include <system_error>
#include <windows.h>

namespace velmora {

namespace {

bool is_valid_utf16(const std::wstring& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// The variable as Windows holds it, in UTF-16; the C runtime's narrow copy would lose every character
// outside the ANSI code page.
std::optional<std::wstring> environment_value(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::wstring();
        }
        // Too small a buffer gives the size needed, terminating null included.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

} // namespace

AppDataLocation::AppDataLocation(const std::optional<std::wstring>& appdata) {
    if (appdata && is_valid_utf16(*appdata))
        m_dir = std::filesystem::path(*appdata) / L"Velmora";
}

AppDataLocation AppDataLocation::from_environment() {
    return AppDataLocation(environment_value(L"APPDATA"));
}

std::filesystem::path AppDataLocation::app_data_dir() const {
    if (!m_dir)
        return ".";
    // Created on every call so that a folder removed while the program runs comes back at the next write;
    // a failure shows up later as the failure to write a file there.
    std::error_code ignored;
    std::filesystem::create_directories(*m_dir, ignored);
    return *m_dir;
}

} // namespace velmora
