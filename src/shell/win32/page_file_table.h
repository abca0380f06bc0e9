#pragma once

// The page's files and its bridge script as compiled into the Windows program. The table is generated at
// build time (cmake/EmbedPageTable.cmake); page_files.h is the way to read it.

#include <cstddef>
#include <span>
#include <string_view>

namespace velmora {

struct EmbeddedFile {
    // Relative to the page's root, without a leading slash: "index.html", "views/timer.js",
    // "fonts/almarai-arabic-400-normal.woff2".
    std::string_view path;
    // The bytes are a gzip stream of the file; otherwise they are the file itself (woff2 is compressed
    // already).
    bool gzip;
    const unsigned char* bytes;
    std::size_t size;
};

// The page's files, sorted by path, each path once. The bridge script is not among them.
extern const std::span<const EmbeddedFile> k_embedded_page_files;

// The script the host injects into the page, kept apart so that no page path serves it.
extern const EmbeddedFile k_embedded_bridge_script;

} // namespace velmora
