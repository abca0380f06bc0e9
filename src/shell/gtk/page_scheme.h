#pragma once

// The WebKitGTK custom URI scheme that serves the page compiled into the program (GResource bundle).

#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace velmora {

// The start page. The page's files live under velmora://app/ and nowhere else.
inline constexpr const char* k_page_uri = "velmora://app/index.html";

// Registers the scheme on `context` and marks it secure (the page may use the features that need a secure
// context, such as the notification permission).
void register_page_scheme(WebKitWebContext* context);

// True for the start page on our own scheme, with any query or fragment: the only page that may navigate
// the view and call commands.
bool is_own_page(const char* uri);

// The resource path of a velmora://app/ address, or nothing for any other address and for paths with
// empty, "." or ".." segments.
std::optional<std::string> page_resource_path(const char* uri);

} // namespace velmora
