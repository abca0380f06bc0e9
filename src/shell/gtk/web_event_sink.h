#pragma once

// WebKitGTK script evaluation in the page, carrying backend events to the bridge's listeners.

#include "platform/event_sink.h"
#include "shell/gtk/main_thread.h"

#include <string>
#include <webkit2/webkit2.h>

namespace velmora {

class WebEventSink final : public EventSink {
public:
    explicit WebEventSink(const MainThread& main_thread);

    // Main thread. Events emitted while no view is attached are dropped.
    void attach(WebKitWebView* view);
    void detach();

    // Any thread. The script is built here and evaluated on the main thread; failures (no page yet, a page
    // that is loading) are dropped, as for every event.
    void emit(std::string_view event, const Json& payload) override;

    // The script that hands one event to the bridge. Name and payload are JSON texts, which are valid
    // JavaScript literals, so no outside text becomes code.
    static std::string event_script(std::string_view event, const Json& payload);

private:
    const MainThread& m_main_thread;
    WebKitWebView* m_view = nullptr; // main thread only
};

} // namespace velmora
