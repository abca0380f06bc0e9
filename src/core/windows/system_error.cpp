/*
 * Turns Win32 error codes and HRESULTs into UTF-8 text. The lookup yields an empty string when it
 * finds no message, and the two functions built on it then fall back to the number. The code is
 * passed in, so callers fetch it before another system call can replace it.
 */
#include "core/windows/system_error.h"

#include <cstdio>
#include <windows.h>

namespace velmora {

std::string system_error_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    // Windows allocates the buffer and stores its address through the cast pointer, hence the
    // LocalFree below. Inserts such as %1 stay as written, since no arguments are supplied.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr)
        text.assign(buffer, length);
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return {};
    // The first call only measures; the explicit length keeps a terminator out of the count.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::string system_error_text(unsigned long code) {
    std::string text = system_error_message(code);
    return text.empty() ? "Windows error " + std::to_string(code) : text;
}

std::string hresult_text(long result) {
    // Made unsigned for the lookup and the hex digits: -2147024891 becomes 0x80070005.
    const auto code = static_cast<unsigned long>(result);
    std::string text = system_error_message(code);
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", code);
    return text.empty() ? std::string("error ") + hex : text + " (" + hex + ")";
}

} // namespace velmora
