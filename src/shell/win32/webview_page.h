#pragma once

// WebView2 (ICoreWebView2Environment, ICoreWebView2Controller, ICoreWebView2): the page in the window "main",
// its files answered from memory, and its calls and events over WebView2's web messages.

#include "core/json.h"
#include "shell/page_protocol.h"
#include "shell/page_startup.h"
#include "shell/win32/com_handler.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <WebView2.h>
#include <windows.h>

namespace velmora {

// Lives on the window's thread, a single-threaded COM apartment, and is only used there; WebView2 calls its
// handlers on that thread too.
//
// The view stays on the page: its files come from memory on the page's own origin (k_web_page_origin), any
// other address is answered 404 or, for a navigation, cancelled; new windows, downloads and frames'
// navigations are refused. Before each load the bridge script is added (and WebView2 has confirmed it) with
// the load's start-up record and key; only then is the start page opened. Calls reach PageCalls with whether
// they came from the top document of our start page, and their answers and the events go back through
// PostWebMessageAsJson. While the window is hidden the view is hidden and suspended, with the engine asked to
// keep as little memory as it can, and events are held for it; a shown window resumes it at once.
class WebViewPage {
public:
    // What the page needs from the program.
    struct Services {
        // Starts creating the WebView2 environment (the loader's CreateCoreWebView2EnvironmentWithOptions).
        std::function<HRESULT(const std::wstring& user_data_folder,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>
            create_environment;
        // The bytes of a page file by its name ("index.html", "views/timer.js"), or nothing.
        std::function<std::optional<std::string>(std::string_view name)> page_file;
        // The bridge script, with its start-up marker.
        std::string bridge_source;
        // The start-up record for the next load (see page_startup_record).
        std::function<Json()> startup_record;
        // The user data folder (its cookies, caches and the engine's own files).
        std::wstring user_data_folder;
        // Release builds: no developer tools and no default context menu.
        bool release = true;
    };

    // What the page tells the window; called on the window's thread.
    struct Reports {
        // The view is there (hidden until the window shows it) and the page is loading.
        std::function<void()> created;
        // WebView2 cannot be used (no runtime, or it failed to start): the text says why.
        std::function<void(const std::string& reason)> unavailable;
    };

    WebViewPage(HWND window, PageCalls& calls, PageEvents& events, Services services, Reports reports);
    ~WebViewPage();
    WebViewPage(const WebViewPage&) = delete;
    WebViewPage& operator=(const WebViewPage&) = delete;

    // Starts creating the environment, the controller and the view, and then loads the page; once. The
    // window's colour of `background` shows until the page has drawn.
    void create(PageColour background);
    bool created() const { return static_cast<bool>(m_controller); }

    // The view covers the window's client area.
    void set_bounds(const RECT& bounds);
    // Shown: resumed, events flow. Hidden: suspended, events held until it is shown again.
    void set_visible(bool visible);
    void set_background(PageColour colour);
    void focus();
    // The window moved: popups and accessibility follow.
    void window_moved();
    // PageEvents' delivery: one event for the page, as a web message.
    void deliver_event(const std::string& event, const std::string& payload);
    // Lets the view and its processes go.
    void close();

private:
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void configure();
    void add_handlers();
    // Adds this load's bridge and, once WebView2 confirms it, opens the start page.
    void load();
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    void post_message(const std::string& json);
    // Closes the controller and lets the view and the environment go; the page's calls are refused.
    void release_view();
    void fail(const std::string& reason);

    HWND m_window;
    PageCalls& m_calls;
    PageEvents& m_events;
    Services m_services;
    Reports m_reports;
    PageColour m_background;
    bool m_started = false;
    bool m_failed = false;
    bool m_visible = false;
    // The navigation this page started and expects; any other is cancelled.
    bool m_navigating = false;
    std::wstring m_bridge_id; // the added bridge script's id, removed before the next load's
    ComRef<ICoreWebView2Environment> m_environment;
    ComRef<ICoreWebView2Controller> m_controller;
    ComRef<ICoreWebView2> m_view;
    RECT m_bounds{};
    // Guards the handlers against a page that went: they hold it only through this flag's owner.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmora
