#pragma once

// How the page's files are served, whichever window shows them: which paths name a page file, their content
// types and the security policy they carry, and the page's address in WebView2.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Only the page's own files run and style it: no inline script or style, no plugins, no frames, nothing
// fetched from elsewhere. Images and fonts may also be data: addresses.
inline constexpr std::string_view k_page_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self' data:; "
    "connect-src 'self'; media-src 'self'; object-src 'none'; frame-src 'none'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'none'";

// Content type by file extension; application/octet-stream when unknown. Plain media types: every text file
// of the page is UTF-8 (the page declares its charset, and module scripts are always read as UTF-8).
std::string_view page_content_type(std::string_view path);

// The name of the page file an address path stands for ("/views/timer.js" is "views/timer.js"), or nothing
// for a path that is not absolute or has an empty, "." or ".." segment, a backslash or a NUL.
std::optional<std::string> page_file_name(std::string_view path);

// The page's origin in WebView2. It is answered from memory and never reaches a network: ".invalid" is a
// name that cannot resolve anywhere.
inline constexpr std::string_view k_web_page_origin = "https://velmora.invalid";
inline constexpr std::string_view k_web_page_start = "https://velmora.invalid/index.html";

// The page file an address on the page's WebView2 origin names (its query and fragment left aside), or
// nothing for an address elsewhere (another scheme, host, user or port) and for an unclean path.
std::optional<std::string> web_page_file(std::string_view uri);

// Whether `uri` is the page's start page on its WebView2 origin, with any query or fragment: the only page
// that may be navigated to and that may call commands.
bool is_web_page_start(std::string_view uri);

} // namespace velmora
