#pragma once

// The application data folder as a fresh temporary folder, or as any path a test names (for example one
// that cannot be created).

#include "fakes/temp_dir.h"
#include "platform/data_location.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace velmora::testing {

class FakeDataLocation final : public DataLocation {
public:
    // A fresh temporary folder, removed with the fake.
    FakeDataLocation() : m_temp(std::in_place), m_dir(m_temp->path()) {}
    // `dir` itself; like the real folder it is created with its parents on every call, failures ignored.
    explicit FakeDataLocation(std::filesystem::path dir) : m_dir(std::move(dir)) {}

    std::filesystem::path app_data_dir() const override {
        std::error_code ignored;
        std::filesystem::create_directories(m_dir, ignored);
        return m_dir;
    }

    // The folder without creating it.
    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::optional<TempDir> m_temp;
    std::filesystem::path m_dir;
};

} // namespace velmora::testing
