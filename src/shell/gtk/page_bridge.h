#pragma once

// The WebKitGTK user script and script-message channel between the page and the command table.

#include "shell/command_queue.h"
#include "shell/command_table.h"
#include "shell/gtk/gtk_main_window.h"
#include "shell/gtk/main_thread.h"
#include "shell/page_startup.h"

#include <functional>
#include <string>
#include <webkit2/webkit2.h>

namespace velmora {

// What the page reports about itself, for the shell to act on; called on the main thread.
struct PageReports {
    // The page's first state is ready to be seen.
    std::function<void()> ready;
    // The page's theme, when it starts and after every change.
    std::function<void(PageTheme)> theme;
    // A call came from the page (before it is answered): its listeners are in place.
    std::function<void()> call;
};

// Commands run on the command queue and are answered on the main thread. Only our own start page may call:
// any other document in the view, and any call without the key handed to the page's bridge (a frame, a script
// going around the bridge), is refused before a command is looked at.
class PageBridge {
public:
    PageBridge(CommandTable& commands, CommandQueue& queue, MainWindow& window, const MainThread& main_thread,
               PageReports reports);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Main thread, before the view is created: opens the message channel. The bridge itself is injected by
    // set_startup.
    void install(WebKitUserContentManager* content);
    // Main thread, before a document of the page exists: injects bridge.js (at document start, top frame
    // only) carrying `record` (see shell/page_startup.h), in place of the one injected before.
    void set_startup(const Json& record);
    // Main thread. Calls made while no view is attached are refused.
    void attach(WebKitWebView* view);
    void detach();

private:
    static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    void handle(JSCValue* message, WebKitScriptMessageReply* reply);
    void run_command(std::string name, Json args, WebKitScriptMessageReply* reply, JSCContext* context);
    void run_window_operation(const std::string& operation, const Json& call, WebKitScriptMessageReply* reply,
                              JSCContext* context);

    CommandTable& m_commands;
    CommandQueue& m_queue;
    MainWindow& m_window;
    const MainThread& m_main_thread;
    PageReports m_reports;
    // Main thread only.
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    WebKitUserScript* m_script = nullptr;
    std::string m_bridge_source;
    // The key that calls of the current page carry; set with each injected bridge.
    std::string m_page_key;
};

} // namespace velmora
