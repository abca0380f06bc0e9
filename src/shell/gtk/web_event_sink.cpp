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
    for (const auto& [event, script] : m_held.take())
        evaluate(script);
}

std::string WebEventSink::event_script(std::string_view event, const Json& payload) {
    // The dispatcher is defined by the bridge script (bridge.js).
    return "window.__velmoraEmit(" + to_compact_json(Json(std::string(event))) + "," +
           to_compact_json(payload) + ");";
}

void WebEventSink::emit(std::string_view event, const Json& payload) {
    m_main_thread.post([this, name = std::string(event), script = event_script(event, payload)]() mutable {
        deliver(std::move(name), script);
    });
}

void WebEventSink::deliver(std::string event, const std::string& script) {
    if (m_view != nullptr && m_listening) {
        evaluate(script);
        return;
    }
    m_held.hold(std::move(event), script);
}

void WebEventSink::evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

} // namespace velmora
