#include "fakes/temp_dir.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::testing {

TempDir::TempDir() {
    // A random name that nobody else holds: create_directory reports whether this call made the folder.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "velmora-test-";
        for (int i = 0; i < 6; ++i)
            name += letters[pick(random)];
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            m_path = base / name;
            // Owner-only, as the tests' files may stand for the user's own.
            std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, error);
            return;
        }
        if (error)
            break;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace velmora::testing
