// A small program that the Windows process runner's tests start as a real child. It reads its arguments as
// CommandLineToArgvW splits its command line (the rule the C runtime follows too), and the first one picks
// what it does:
//   args A B ...           writes each following argument to standard output in UTF-8, each ended by a NUL
//                          byte (arguments may hold line breaks)
//   exit CODE [OUT [ERR]]  writes OUT to standard output and ERR to standard error, then exits with CODE
//   flood BYTES            writes BYTES bytes of 'o' to standard output and as many of 'e' to standard
//                          error, alternating in small pieces
//   invalid                writes bytes that are not UTF-8 to both streams
//   stdin                  reads standard input to its end and writes the number of bytes it got
//   hold READY TRIGGER     creates the file READY, waits until the file TRIGGER exists (at most a minute),
//                          then writes "stdin=" and the number of bytes on its standard input to standard
//                          output, and exits
// Everything is written with WriteFile, byte for byte: the C runtime's text mode would add carriage returns.

#include "../utf16_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

// CommandLineToArgvW. shellapi.h needs the types of windows.h, so it comes after it.
#include <shellapi.h>

namespace {

using velmora::testing::to_utf8;

bool write_all(DWORD stream, std::string_view bytes) {
    HANDLE handle = GetStdHandle(stream);
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536));
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

std::size_t count_stdin_bytes() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    std::size_t total = 0;
    DWORD count = 0;
    while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0)
        total += count;
    return total;
}

int print_arguments(const std::vector<std::wstring>& arguments) {
    std::string text;
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        text += to_utf8(arguments[i]);
        text += '\0';
    }
    return write_all(STD_OUTPUT_HANDLE, text) ? 0 : 1;
}

int exit_with(const std::vector<std::wstring>& arguments) {
    if (arguments.size() > 3)
        write_all(STD_OUTPUT_HANDLE, to_utf8(arguments[3]));
    if (arguments.size() > 4)
        write_all(STD_ERROR_HANDLE, to_utf8(arguments[4]));
    return static_cast<int>(std::wcstol(arguments[2].c_str(), nullptr, 10));
}

int flood(const std::wstring& size_text) {
    const std::size_t total = std::wcstoull(size_text.c_str(), nullptr, 10);
    const std::string out_piece(4096, 'o');
    const std::string err_piece(4096, 'e');
    for (std::size_t done = 0; done < total;) {
        const std::size_t piece = std::min(out_piece.size(), total - done);
        if (!write_all(STD_OUTPUT_HANDLE, std::string_view(out_piece).substr(0, piece)) ||
            !write_all(STD_ERROR_HANDLE, std::string_view(err_piece).substr(0, piece)))
            return 1;
        done += piece;
    }
    return 0;
}

bool file_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int hold(const std::wstring& ready, const std::wstring& trigger) {
    HANDLE marker =
        CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 2;
    CloseHandle(marker);
    for (int waited_ms = 0; !file_exists(trigger); waited_ms += 10) {
        if (waited_ms >= 60000)
            return 3;
        Sleep(10);
    }
    return write_all(STD_OUTPUT_HANDLE, "stdin=" + std::to_string(count_stdin_bytes())) ? 0 : 1;
}

std::vector<std::wstring> command_line_arguments() {
    int count = 0;
    wchar_t** parts = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    if (!parts)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(parts[i]);
    LocalFree(parts);
    return arguments;
}

} // namespace

int main() {
    const std::vector<std::wstring> arguments = command_line_arguments();
    if (arguments.size() < 2)
        return 100;
    const std::wstring& mode = arguments[1];
    if (mode == L"args")
        return print_arguments(arguments);
    if (mode == L"exit" && arguments.size() > 2)
        return exit_with(arguments);
    if (mode == L"flood" && arguments.size() > 2)
        return flood(arguments[2]);
    if (mode == L"invalid") {
        write_all(STD_OUTPUT_HANDLE, "out\xFF\xC3");
        write_all(STD_ERROR_HANDLE, "\xED\xA0\x80"
                                    "err");
        return 0;
    }
    if (mode == L"stdin")
        return write_all(STD_OUTPUT_HANDLE, std::to_string(count_stdin_bytes())) ? 0 : 1;
    if (mode == L"hold" && arguments.size() > 3)
        return hold(arguments[2], arguments[3]);
    return 100;
}
