#include "fakes/system_error_texts.h"

#include <system_error>
#include <windows.h>

namespace velmora::testing {

namespace {

// The system's sentence for a Win32 error code. The C++ library drops its full stop, which the program's
// own texts keep. Read at run time because Windows and Wine word their messages differently.
std::string system_sentence(DWORD code) {
    return std::system_category().message(static_cast<int>(code)) + ".";
}

} // namespace

std::string folder_is_a_file_error() {
    return system_sentence(ERROR_PATH_NOT_FOUND);
}

std::string target_is_a_folder_error() {
    return system_sentence(ERROR_ACCESS_DENIED);
}

} // namespace velmora::testing
