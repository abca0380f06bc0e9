// The WebKitGTK custom URI scheme that serves the page compiled into the program (GResource bundle).

#include "shell/gtk/page_scheme.h"

#include "shell/page_policy.h"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <utility>

namespace velmora {

namespace {

constexpr const char* k_scheme = "velmora";
constexpr const char* k_host = "app";
// Has no trailing slash, because page_resource_path() adds one before the file name.
constexpr std::string_view k_resource_root = "/app/velmora/ui";

struct UriParts {
    std::string scheme;
    std::string host;
    std::string path;
    bool plain = false; // no user info and no port
};

// Copies the parts the checks below need out of a parsed address. A null or unparsable address
// gives nothing, while a part the address lacks becomes an empty string, so callers compare plain
// strings without null checks.
std::optional<UriParts> split_uri(const char* uri) {
    if (uri == nullptr)
        return std::nullopt;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr)
        return std::nullopt;
    auto text = [](const char* value) { return std::string(value == nullptr ? "" : value); };
    // The getters return strings owned by `parsed`, so they are copied before the unref below.
    UriParts parts{text(g_uri_get_scheme(parsed)), text(g_uri_get_host(parsed)), text(g_uri_get_path(parsed)),
                   g_uri_get_userinfo(parsed) == nullptr && g_uri_get_port(parsed) == -1};
    g_uri_unref(parsed);
    return parts;
}

bool is_page_address(const UriParts& parts) {
    return parts.plain && g_ascii_strcasecmp(parts.scheme.c_str(), k_scheme) == 0 && parts.host == k_host;
}

// Ends the request with an error. WebKit does not take ownership of the GError, so it is freed
// here.
void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Every path through this handler finishes the request exactly once, either with the resource's
// bytes or through finish_not_found().
void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
    const auto path = page_resource_path(webkit_uri_scheme_request_get_uri(request));
    if (!path) {
        finish_not_found(request);
        return;
    }
    GBytes* bytes = g_resources_lookup_data(path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes == nullptr) {
        finish_not_found(request);
        return;
    }
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream keeps its own reference to the bytes, as the response later does to the stream,
    // so the local ones can be dropped.
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string content_type(page_content_type(*path));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The header map replaces the response's headers, so it names the content type as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(k_page_content_security_policy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

} // namespace

void register_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, k_scheme, serve_page_file, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, k_scheme);
}

bool is_own_page(const char* uri) {
    const auto parts = split_uri(uri);
    return parts && is_page_address(*parts) && parts->path == "/index.html";
}

std::optional<std::string> page_resource_path(const char* uri) {
    const auto parts = split_uri(uri);
    if (!parts || !is_page_address(*parts))
        return std::nullopt;
    const auto name = page_file_name(parts->path);
    if (!name)
        return std::nullopt;
    // A name of "index.html" gives "/app/velmora/ui/index.html".
    return std::string(k_resource_root) + "/" + *name;
}

} // namespace velmora
