#pragma once

// Where the program keeps its files (settings.json, tasks.json, active_schedule.json).

#include <filesystem>

namespace velmora {

class DataLocation {
public:
    virtual ~DataLocation() = default;
    // The application data folder, created with its parents on every call; a failure to create is ignored.
    virtual std::filesystem::path app_data_dir() const = 0;
};

} // namespace velmora
