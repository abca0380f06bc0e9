#pragma once

// WebKitGTK script evaluation in the page, carrying backend events to the bridge's listeners.

#include "platform/event_sink.h"
#include "shell/gtk/main_thread.h"
#include "shell/held_events.h"

#include <string>
#include <webkit2/webkit2.h>

namespace velmora {

class WebEventSink final : public EventSink {
public:
    explicit WebEventSink(const MainThread& main_thread);

    // Main thread. Until the page in `view` listens, events are held as while no view is attached.
    void attach(WebKitWebView* view);
    void detach();
    // Main thread: a new document of the page is loading; its listeners are not there yet.
    void page_loading();
    // Main thread: the page has sent its first call, so its listeners are in place (the page registers them
    // in the same script run that makes its first call): the held events are handed to it now.
    void page_listening();

    // Any thread. The payload is written out here and handed to the page on the main thread. While no page
    // listens (no view, a page that is loading, a window whose page was let go) events are held (see
    // HeldEvents) and handed to the next page that listens.
    void emit(std::string_view event, const Json& payload) override;

private:
    void deliver(std::string event, std::string payload);
    void evaluate(const std::string& event, const std::string& payload);

    const MainThread& m_main_thread;
    // Main thread only.
    WebKitWebView* m_view = nullptr;
    bool m_listening = false;
    HeldEvents<std::string> m_held; // JSON payloads by event name
};

} // namespace velmora
