#pragma once

// The shared body of the recording stand-ins that the tests put in place of the system's tools
// (schtasks.exe, shutdown.exe, powershell.exe, rundll32.exe). They are built into the test program's own
// folder, which Windows searches before any other when a program is started by its bare name, so a caller
// under test reaches the stand-in and never the real tool. A stand-in acts on nothing: it records how it was
// called and answers as the test told it through its environment:
//   VELMORA_STANDIN_LOG     a file to which it appends one line: a JSON array of its own name followed by its
//                           arguments, as CommandLineToArgvW splits its command line, in UTF-8
//   VELMORA_STANDIN_STDOUT  text it writes to standard output
//   VELMORA_STANDIN_STDERR  text it writes to standard error
//   VELMORA_STANDIN_EXIT    its exit code in decimal; 0 when unset
// The texts are written as UTF-8, byte for byte.

#include "../utf16_text.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

// CommandLineToArgvW. shellapi.h needs the types of windows.h, so it comes after it.
#include <shellapi.h>

namespace velmora::testing {

inline std::optional<std::wstring> standin_setting(const wchar_t* name) {
    std::wstring value(4096, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

inline std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

inline void append_to_file(const std::wstring& path, std::string_view bytes) {
    HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    // One write, so lines of stand-ins running at the same time never interleave.
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

inline void write_stream(DWORD stream, const std::optional<std::wstring>& text) {
    if (!text || text->empty())
        return;
    const std::string bytes = to_utf8(*text);
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

inline int run_standin(const char* name) {
    int count = 0;
    wchar_t** parts = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string line = "[" + json_string(name);
    for (int i = 1; parts && i < count; ++i)
        line += "," + json_string(to_utf8(parts[i]));
    line += "]\n";
    if (parts)
        LocalFree(parts);

    if (auto log = standin_setting(L"VELMORA_STANDIN_LOG"); log && !log->empty())
        append_to_file(*log, line);
    write_stream(STD_OUTPUT_HANDLE, standin_setting(L"VELMORA_STANDIN_STDOUT"));
    write_stream(STD_ERROR_HANDLE, standin_setting(L"VELMORA_STANDIN_STDERR"));
    const auto exit_code = standin_setting(L"VELMORA_STANDIN_EXIT");
    return exit_code ? static_cast<int>(std::wcstol(exit_code->c_str(), nullptr, 10)) : 0;
}

} // namespace velmora::testing
