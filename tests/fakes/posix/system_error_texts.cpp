/*
 * Both texts come from the C++ library's generic category, which words POSIX errno values.
 */
#include "fakes/system_error_texts.h"

#include <cerrno>
#include <system_error>

namespace velmora::testing {

std::string folder_is_a_file_error() {
    return std::generic_category().message(ENOTDIR);
}

std::string target_is_a_folder_error() {
    return std::generic_category().message(EISDIR);
}

} // namespace velmora::testing
