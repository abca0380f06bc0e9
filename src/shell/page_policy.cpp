/*
 * Decides from text alone which page file an address names and what content type it has, without
 * opening a file. A full address goes through web_page_file, which checks the origin, cuts off
 * query and fragment and leaves the path to page_file_name; is_web_page_start compares that
 * result.
 */
#include "shell/page_policy.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

// Changes ASCII letters only, whatever the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

} // namespace

std::string_view page_content_type(std::string_view path) {
    // The size must match the entries: a spare element would have an empty extension, which ends
    // any path.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
    }};
    for (const auto& [extension, type] : types) {
        if (path.ends_with(extension))
            return type;
    }
    return "application/octet-stream";
}

std::optional<std::string> page_file_name(std::string_view path) {
    if (path.size() < 2 || path.front() != '/')
        return std::nullopt;
    // "/views/timer.js" is checked as "views", then "timer.js"; a trailing slash leaves an empty
    // last segment and is refused.
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        // The explicit length 2 keeps the NUL in the set, where a plain literal would end before
        // it.
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
            return std::nullopt;
        if (end == std::string_view::npos)
            return std::string(path.substr(1));
        start = end + 1;
    }
}

std::optional<std::string> web_page_file(std::string_view uri) {
    // The origin must be followed by the path itself: a port, user information or a longer host name would
    // follow it with another character.
    if (!starts_with_ignoring_case(uri, k_web_page_origin) || uri.size() == k_web_page_origin.size() ||
        uri[k_web_page_origin.size()] != '/')
        return std::nullopt;
    std::string_view path = uri.substr(k_web_page_origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    return page_file_name(path);
}

bool is_web_page_start(std::string_view uri) {
    // An address without a page file gives nullopt, which equals no string.
    return web_page_file(uri) == "index.html";
}

} // namespace velmora
