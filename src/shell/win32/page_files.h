#pragma once

// The page's files and the bridge script, served from the copies compiled into the program. Content types and
// the policies a response carries are decided by the host, not here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The bytes of the page's file at `path`, relative to the page's root without a leading slash ("index.html",
// "styles/base.css", "fonts/almarai-arabic-400-normal.woff2"); nothing for any other path. Only the
// compiled-in table is consulted, never the file system, so no path ("../x", "", "/index.html") reaches
// anything else.
std::optional<std::string> page_file(std::string_view path);

// Every path page_file answers, sorted.
std::vector<std::string_view> page_file_paths();

// The page bridge script that the host injects into the page; page_file never serves it.
std::string bridge_script();

} // namespace velmora
