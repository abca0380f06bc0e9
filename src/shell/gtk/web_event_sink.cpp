// WebKitGTK script evaluation in the page, carrying backend events to the bridge's listeners.

#include "shell/gtk/web_event_sink.h"

#include <utility>

namespace velmora {

WebEventSink::WebEventSink(const MainThread& main_thread) : m_main_thread(main_thread) {}

void WebEventSink::attach(WebKitWebView* view) {
    m_view = view;
}

void WebEventSink::detach() {
    m_view = nullptr;
}

std::string WebEventSink::event_script(std::string_view event, const Json& payload) {
    // The dispatcher is defined by the bridge script (bridge.js).
    return "window.__velmoraEmit(" + to_compact_json(Json(std::string(event))) + "," +
           to_compact_json(payload) + ");";
}

void WebEventSink::emit(std::string_view event, const Json& payload) {
    m_main_thread.post([this, script = event_script(event, payload)] {
        if (m_view == nullptr)
            return;
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

} // namespace velmora
