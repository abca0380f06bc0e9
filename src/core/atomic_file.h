#pragma once

// Whole-file writes that never leave a torn or empty file: the text goes to a temporary file in the same
// folder, is flushed to disk, and then replaces the old file by rename.

#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Fails with the operating system's error text (for example "Permission denied").
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The whole file, or nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Removes the file if it exists; every failure is ignored.
void remove_file_quietly(const std::filesystem::path& path);

} // namespace velmora
