// WebKitGTK script evaluation in the page, carrying backend events to the bridge's listeners.

#include "shell/gtk/web_event_sink.h"

#include <utility>

namespace velmora {

WebEventSink::WebEventSink(const MainThread& main_thread) : m_main_thread(main_thread) {}

void WebEventSink::attach(WebKitWebView* view) {
    m_view = view;
    m_listening = false;
}

void WebEventSink::detach() {
    m_view = nullptr;
    m_listening = false;
}

void WebEventSink::page_loading() {
    m_listening = false;
}

void WebEventSink::page_listening() {
    if (m_view == nullptr || m_listening)
        return;
    m_listening = true;
    for (const auto& [event, payload] : m_held.take())
        evaluate(event, payload);
}

void WebEventSink::emit(std::string_view event, const Json& payload) {
    m_main_thread.post([this, name = std::string(event), text = to_compact_json(payload)]() mutable {
        deliver(std::move(name), std::move(text));
    });
}

void WebEventSink::deliver(std::string event, std::string payload) {
    if (m_view != nullptr && m_listening) {
        evaluate(event, payload);
        return;
    }
    m_held.hold(std::move(event), std::move(payload));
}

void WebEventSink::evaluate(const std::string& event, const std::string& payload) {
    // One function body for every event, with the event as its arguments: the page compiles it once and only
    // calls it after that, where a script text per event would be compiled anew each second. Name and payload
    // arrive as strings, so no outside text becomes code; the dispatcher is defined by the bridge script
    // (bridge.js).
    static constexpr std::string_view body = "window.__velmoraEmit(event, JSON.parse(payload));";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(m_view, body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_builder_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

} // namespace velmora
