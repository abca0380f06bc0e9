#pragma once

// The WebKitGTK user script and script-message channel that carry the page's calls and the program's events.

#include "shell/page_protocol.h"

#include <string>
#include <webkit2/webkit2.h>

namespace velmora {

// Carries texts between the page in the view and PageCalls: the bridge script (bridge.js) injected at
// document start into the top frame, the page's calls through WebKit's script-message channel with reply,
// and the program's events through script evaluation. Main thread only.
class PageBridge {
public:
    explicit PageBridge(PageCalls& calls);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Before the view is created: opens the message channel. The bridge itself is injected by set_startup.
    void install(WebKitUserContentManager* content);
    // Before a document of the page exists: a new load, with bridge.js carrying `record` (see
    // shell/page_startup.h) injected in place of the one injected before.
    void set_startup(const Json& record);
    // Calls made while no view is attached are refused.
    void attach(WebKitWebView* view);
    void detach();

private:
    static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);

    PageCalls& m_calls;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    WebKitUserScript* m_script = nullptr;
    std::string m_bridge_source;
};

// Hands one event to the listeners of the page in `view` through the dispatcher the bridge defines.
void deliver_page_event(WebKitWebView* view, const std::string& event, const std::string& payload);

} // namespace velmora
