/*
 * Settles in the constructor where each stream goes, for the object's whole life: a working
 * standard handle first, otherwise one CONOUT$ handle that both streams can share, otherwise null.
 * Each write tests its handle again, so text for a null one is dropped.
 */
#include "platform/windows/parent_console.h"

#include "platform/windows/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string>
#include <windows.h>

namespace velmora {

namespace {

bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void write(HANDLE handle, std::string_view text) {
    if (!usable(handle) || text.empty())
        return;
    DWORD mode = 0;
    // Succeeds only for a console handle, so files and pipes fall through to WriteFile and get the
    // bytes unchanged.
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = widen(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

ParentConsole::ParentConsole() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if ((!usable(out) || !usable(err)) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        m_console_out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_console_out == INVALID_HANDLE_VALUE)
            m_console_out = nullptr;
    }
    // With standard output sent to a file and no standard error, m_out is the file and m_err the
    // attached console.
    m_out = usable(out) ? out : m_console_out;
    m_err = usable(err) ? err : m_console_out;
}

ParentConsole::~ParentConsole() {
    // The standard handles are only borrowed; CONOUT$ alone was opened here.
    if (m_console_out != nullptr)
        CloseHandle(m_console_out);
}

void ParentConsole::out(std::string_view text) {
    write(m_out, text);
}

void ParentConsole::err(std::string_view text) {
    write(m_err, text);
}

} // namespace velmora
