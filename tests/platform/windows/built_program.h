#pragma once

// Where the build put velmora.exe: at the top of the build folder, three folders above the Windows tests'
// own folder; and beside it, the installer and the portable archive.

#include <filesystem>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#define VELMORA_WIDEN_TEXT(text) L##text
#define VELMORA_WIDEN(text) VELMORA_WIDEN_TEXT(text)
#define VELMORA_VERSION_WIDE VELMORA_WIDEN(VELMORA_VERSION)

namespace velmora::testing {

inline std::filesystem::path program_path() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length))
               .parent_path()
               .parent_path()
               .parent_path()
               .parent_path() /
           L"velmora.exe";
}

// The installer and the portable archive the build makes beside velmora.exe.
inline std::filesystem::path installer_path() {
    return program_path().parent_path() / (L"velmora-" VELMORA_VERSION_WIDE L"-setup.exe");
}

inline std::filesystem::path portable_zip_path() {
    return program_path().parent_path() / (L"velmora-" VELMORA_VERSION_WIDE L"-windows-x64.zip");
}

} // namespace velmora::testing
