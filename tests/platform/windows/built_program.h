#pragma once

// Where the build put velmora.exe: at the top of the build folder, three folders above the Windows tests'
// own folder.

#include <filesystem>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

} // namespace velmora::testing
