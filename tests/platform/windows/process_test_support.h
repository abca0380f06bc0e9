#pragma once

// Helpers for the Windows tests that start real programs: the test program's own folder (where the test
// child and the stand-ins are built), environment variables set for a test and put back afterwards, the
// current directory moved for a test, files read whole, and waiting for something a detached child does.

#include "utf16_text.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <windows.h>

namespace velmora::testing {

// The folder of the running test program.
inline std::filesystem::path test_program_folder() {
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return std::filesystem::path(buffer).parent_path();
}

// The variable as Windows holds it (the environment that CreateProcessW passes on), or nothing when unset.
inline std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    value.resize(length);
    return value;
}

// Sets (or, given nothing, removes) a variable of this process for the life of the object, then restores
// what was there before.
class EnvironmentOverride {
public:
    EnvironmentOverride(std::wstring name, const std::optional<std::wstring>& value)
        : m_name(std::move(name)), m_old(environment_variable(m_name.c_str())) {
        SetEnvironmentVariableW(m_name.c_str(), value ? value->c_str() : nullptr);
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() { SetEnvironmentVariableW(m_name.c_str(), m_old ? m_old->c_str() : nullptr); }

private:
    std::wstring m_name;
    std::optional<std::wstring> m_old;
};

// Makes `folder` the current directory for the life of the object.
class CurrentDirectoryOverride {
public:
    explicit CurrentDirectoryOverride(const std::filesystem::path& folder)
        : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    CurrentDirectoryOverride(const CurrentDirectoryOverride&) = delete;
    CurrentDirectoryOverride& operator=(const CurrentDirectoryOverride&) = delete;
    ~CurrentDirectoryOverride() {
        std::error_code ignored;
        std::filesystem::current_path(m_old, ignored);
    }

private:
    std::filesystem::path m_old;
};

// A path as the UTF-8 text the process runner takes.
inline std::string utf8_path(const std::filesystem::path& path) {
    return to_utf8(path.wstring());
}

inline std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until `done` holds, for at most half a minute, so that a broken caller fails instead of hanging.
template <class Condition> bool eventually(Condition done) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace velmora::testing
