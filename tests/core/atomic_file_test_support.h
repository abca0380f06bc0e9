#pragma once

// What the atomic-file tests of every system share: a fresh folder with a target in it, a plain write that
// bypasses the code under test, and the names a folder holds (to see that no temporary file is left).

#include "fakes/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {

inline void write_plain(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AtomicFileFixture : public ::testing::Test {
protected:
    TempDir m_dir;
    std::filesystem::path m_target = m_dir.path() / "settings.json";
};

} // namespace velmora::testing
