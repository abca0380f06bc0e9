// Diagnostic lines written to the standard output and standard error handles (GetStdHandle, WriteFile).

#include "platform/windows/std_handle_console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <windows.h>

namespace velmora {

void StdHandleConsole::out_line(std::string_view line) {
    write_line(m_fixed ? m_output : GetStdHandle(STD_OUTPUT_HANDLE), line);
}

void StdHandleConsole::error_line(std::string_view line) {
    write_line(m_fixed ? m_error : GetStdHandle(STD_ERROR_HANDLE), line);
}

void StdHandleConsole::write_line(void* handle, std::string_view line) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text += '\n';

    std::lock_guard guard(m_lock);
    // The loop only resumes a write that a pipe took in part. Failures are dropped: a diagnostic that cannot
    // be written has nowhere else to go.
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const DWORD chunk = left > 0x7fffffffu ? 0x7fffffffu : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handle, next, chunk, &written, nullptr) || written == 0)
            return;
        next += written;
        left -= written;
    }
}

} // namespace velmora
