/*
 * Clears away what interrupted writes left behind: one folder is scanned, without its subfolders,
 * and each regular file with a matching name goes to the quiet removal, which drops the error
 * code.
 */
#include "core/atomic_file.h"

#include <string>
#include <system_error>

// Writing and reading are operating-system calls and live in posix/ and windows/; removal is the same
// everywhere.

namespace velmora {

void remove_leftover_temporary_files(const std::filesystem::path& folder,
                                     std::initializer_list<std::string_view> names) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    for (const auto& entry : entries) {
        const std::string file = entry.path().filename().string();
        for (std::string_view name : names) {
            const std::string prefix = "." + std::string(name) + ".tmp-";
            // For tasks.json the prefix is ".tasks.json.tmp-"; a name needs at least one more
            // character, so the bare prefix stays.
            if (file.size() > prefix.size() && file.starts_with(prefix) && entry.is_regular_file(error)) {
                remove_file_quietly(entry.path());
                break;
            }
        }
    }
}

void remove_file_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace velmora
