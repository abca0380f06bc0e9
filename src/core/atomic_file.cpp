#include "core/atomic_file.h"

#include <system_error>

// Writing and reading are operating-system calls and live in posix/ and windows/; removal is the same
// everywhere.

namespace velmora {

void remove_file_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace velmora
