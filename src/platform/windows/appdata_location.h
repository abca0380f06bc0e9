#pragma once

// The roaming application data folder %APPDATA%\Velmora, through GetEnvironmentVariableW and the file
// system.

#include "platform/data_location.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// <APPDATA>\Velmora, or the current directory "." when APPDATA is not set or is not valid UTF-16 (an
// unpaired surrogate); in that case nothing is created, and the files' paths ("tasks.json" and the others)
// are relative to the current directory.
class AppDataLocation final : public DataLocation {
public:
    // `appdata` is the value of APPDATA, nothing when it is not set.
    explicit AppDataLocation(const std::optional<std::wstring>& appdata);

    // Reads APPDATA once.
    static AppDataLocation from_environment();

    std::filesystem::path app_data_dir() const override;

private:
    std::optional<std::filesystem::path> m_dir;
};

} // namespace velmora
