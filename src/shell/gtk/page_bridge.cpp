// The WebKitGTK user script and script-message channel that carry the page's calls and the program's events.

#include "shell/gtk/page_bridge.h"

#include "core/utf8.h"
#include "shell/gtk/page_scheme.h"

#include <cstdio>
#include <string_view>

namespace velmora {

namespace {

constexpr const char* k_channel = "velmora";
constexpr const char* k_bridge_resource = "/app/velmora/shell/bridge.js";

// Finishes one reply and gives back the references taken when the call arrived. A result travels as its
// compact JSON text, which the bridge parses: WebKit's own transfer of an object value does not keep the
// order of its keys.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const Result<Json>& outcome) {
    if (outcome) {
        const std::string text = to_compact_json(*outcome);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        // WebKit hands the page an empty object in place of a text that is not UTF-8.
        webkit_script_message_reply_return_error_message(reply, repair_utf8(outcome.error()).c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

} // namespace

PageBridge::PageBridge(PageCalls& calls) : m_calls(calls) {}

PageBridge::~PageBridge() {
    if (m_script != nullptr)
        webkit_user_script_unref(m_script);
}

void PageBridge::install(WebKitUserContentManager* content) {
    // The bridge is compiled into the program; it is always there.
    GBytes* bytes = g_resources_lookup_data(k_bridge_resource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    g_assert(bytes != nullptr);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    m_bridge_source.assign(data, size);
    g_bytes_unref(bytes);
    m_content = content;

    g_signal_connect_data(content, "script-message-with-reply-received::velmora",
                          reinterpret_cast<GCallback>(on_message), this, nullptr, G_CONNECT_DEFAULT);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, k_channel, nullptr);
}

void PageBridge::set_startup(const Json& record) {
    auto source = m_calls.begin_load(m_bridge_source, record);
    if (!source) {
        // Only a broken build gets here: the bridge then runs without its record and key, and the page can
        // call nothing.
        std::fprintf(stderr, "Velmora: %s\n", source.error().c_str());
        source = m_bridge_source;
    }
    if (m_script != nullptr) {
        webkit_user_content_manager_remove_script(m_content, m_script);
        webkit_user_script_unref(m_script);
    }
    m_script = webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, m_script);
}

void PageBridge::attach(WebKitWebView* view) {
    m_view = view;
}

void PageBridge::detach() {
    m_view = nullptr;
    m_calls.end_page();
}

gboolean PageBridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
    auto& self = *static_cast<PageBridge*>(data);
    // Held until the call is answered, possibly after its command has run on the command thread.
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    std::string text;
    if (jsc_value_is_string(message)) {
        char* chars = jsc_value_to_string(message);
        text = chars == nullptr ? "" : chars;
        g_free(chars);
    }
    const bool own_page = self.m_view != nullptr && is_own_page(webkit_web_view_get_uri(self.m_view));
    self.m_calls.receive(text, own_page, [reply, context](const Json&, const Result<Json>& outcome) {
        answer(reply, context, outcome);
    });
    return TRUE;
}

void deliver_page_event(WebKitWebView* view, const std::string& event, const std::string& payload) {
    // One function body for every event, with the event as its arguments: the page compiles it once and only
    // calls it after that, where a script text per event would be compiled anew each second. Name and payload
    // arrive as strings, so no outside text becomes code; the dispatcher is defined by the bridge script
    // (bridge.js).
    static constexpr std::string_view body = "window.__velmoraEmit(event, JSON.parse(payload));";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

} // namespace velmora
