#pragma once

// Whole-file writes that never leave a torn or empty file: the text goes to a temporary file in the same
// folder, is flushed to disk, and then replaces the old file by rename.

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Fails with the operating system's error text (for example "Permission denied").
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// The largest file read_whole_file reads: far more than any of the program's own files holds, small enough
// that reading one several times a second costs nothing worth noticing.
inline constexpr std::uintmax_t k_max_read_size = 4 * 1024 * 1024;

// The whole file, or nothing when it is missing or cannot be read, when it is not a regular file (a folder, a
// FIFO, a device such as /dev/zero, also behind a symbolic link), or when it holds more than `limit` bytes.
// Never waits for a writer, and never holds more than `limit` bytes of it.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::uintmax_t limit = k_max_read_size);

// Creates `folder` and every missing folder above it, each readable and writable by its owner only (on
// POSIX systems mode 0700 whatever the umask; existing folders keep their modes). Fails with the operating
// system's error text.
Status create_private_folders(const std::filesystem::path& folder);

// Removes what interrupted writes of `names` left in `folder`: the temporary files write_file_atomically
// makes beside each target (".NAME.tmp-" and six characters). Only for a folder no other writer uses at the
// moment; every failure is ignored.
void remove_leftover_temporary_files(const std::filesystem::path& folder,
                                     std::initializer_list<std::string_view> names);

// Removes the file if it exists; every failure is ignored.
void remove_file_quietly(const std::filesystem::path& path);

} // namespace velmora
