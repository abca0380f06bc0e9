// zlib's gzip decoding of the page's files compiled into the program.

#include "shell/win32/page_files.h"

#include "shell/win32/page_file_table.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#define ZLIB_CONST
#include <zlib.h>

namespace velmora {

namespace {

// The gzip stream's trailer ends with the file's size modulo 2^32 (little-endian), which is its size for
// every file the table can hold: the output is allocated once at that size. zlib checks the trailer's size
// and CRC, so a stream that ends (Z_STREAM_END) has given exactly that many bytes, and the right ones.
std::optional<std::string> gunzip(const EmbeddedFile& file) {
    if (file.size < 18 || file.size > std::numeric_limits<uInt>::max())
        return std::nullopt;
    const unsigned char* trailer = file.bytes + file.size - 4;
    const std::uint32_t expected = std::uint32_t{trailer[0]} | std::uint32_t{trailer[1]} << 8 |
                                   std::uint32_t{trailer[2]} << 16 | std::uint32_t{trailer[3]} << 24;

    std::string text(expected, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = file.bytes;
    stream.avail_in = static_cast<uInt>(file.size);
    stream.next_out = reinterpret_cast<Bytef*>(text.data());
    stream.avail_out = expected;
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole)
        return std::nullopt;
    return text;
}

std::optional<std::string> contents(const EmbeddedFile& file) {
    if (file.gzip)
        return gunzip(file);
    return std::string(reinterpret_cast<const char*>(file.bytes), file.size);
}

} // namespace

std::optional<std::string> page_file(std::string_view path) {
    const auto files = k_embedded_page_files;
    const auto found =
        std::lower_bound(files.begin(), files.end(), path,
                         [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
    if (found == files.end() || found->path != path)
        return std::nullopt;
    return contents(*found);
}

std::vector<std::string_view> page_file_paths() {
    std::vector<std::string_view> paths;
    paths.reserve(k_embedded_page_files.size());
    for (const EmbeddedFile& file : k_embedded_page_files)
        paths.push_back(file.path);
    return paths;
}

std::string bridge_script() {
    // The script is compiled in with the program and its tests read it back, so it always decodes; an empty
    // script would only leave the page without its bridge.
    return contents(k_embedded_bridge_script).value_or(std::string());
}

} // namespace velmora
