#pragma once

// The operating system's own texts for the file failures that tests provoke, worded as the system words them,
// so that a store's test can expect exactly the text its caller receives on each system.

#include <string>

namespace velmora::testing {

// Writing a file whose folder's name is held by a plain file.
std::string folder_is_a_file_error();

// Replacing a folder by a file of the same name.
std::string target_is_a_folder_error();

} // namespace velmora::testing
