#pragma once

// The WebKitGTK user script and script-message channel between the page and the command table.

#include "shell/command_queue.h"
#include "shell/command_table.h"
#include "shell/gtk/gtk_main_window.h"
#include "shell/gtk/main_thread.h"

#include <webkit2/webkit2.h>

namespace velmora {

// Commands run on the command queue and are answered on the main thread. Only our own start page may call:
// any other document in the view is refused before a command is looked at.
class PageBridge {
public:
    PageBridge(CommandTable& commands, CommandQueue& queue, MainWindow& window,
               const MainThread& main_thread);

    // Main thread, before the view is created: injects bridge.js and opens the message channel.
    void install(WebKitUserContentManager* content);
    // Main thread. Calls made while no view is attached are refused.
    void attach(WebKitWebView* view);
    void detach();

private:
    static gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    void handle(JSCValue* message, WebKitScriptMessageReply* reply);
    void run_command(std::string name, Json args, WebKitScriptMessageReply* reply, JSCContext* context);
    void run_window_operation(const std::string& operation, WebKitScriptMessageReply* reply,
                              JSCContext* context);

    CommandTable& m_commands;
    CommandQueue& m_queue;
    MainWindow& m_window;
    const MainThread& m_main_thread;
    WebKitWebView* m_view = nullptr; // main thread only
};

} // namespace velmora
