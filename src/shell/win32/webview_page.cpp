// WebView2 (ICoreWebView2Environment, ICoreWebView2Controller, ICoreWebView2): the page in the window "main".

#include "shell/win32/webview_page.h"

#include "platform/windows/wide_text.h"
#include "shell/page_policy.h"

#include <cstdio>
#include <shlwapi.h>
#include <utility>

namespace velmora {

namespace {

// Takes a string WebView2 allocated for the caller (CoTaskMemAlloc) and gives it back as UTF-8.
std::string take_text(LPWSTR text) {
    if (text == nullptr)
        return {};
    std::string bytes = narrow(text);
    CoTaskMemFree(text);
    return bytes;
}

COREWEBVIEW2_COLOR opaque(PageColour colour) {
    return COREWEBVIEW2_COLOR{255, colour.red, colour.green, colour.blue};
}

std::string hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// The response headers of a page file: its type and the page's policy, as on every window.
std::wstring page_headers(std::string_view name) {
    return widen("Content-Type: " + std::string(page_content_type(name)) +
                 "\r\nContent-Security-Policy: " + std::string(k_page_content_security_policy) +
                 "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store");
}

} // namespace

WebViewPage::WebViewPage(HWND window, PageCalls& calls, PageEvents& events, Services services,
                         Reports reports)
    : m_window(window), m_calls(calls), m_events(events), m_services(std::move(services)),
      m_reports(std::move(reports)) {}

WebViewPage::~WebViewPage() {
    close();
}

void WebViewPage::create(PageColour background) {
    if (m_started)
        return;
    m_started = true;
    m_background = background;
    // The engine paints this colour before the first frame of the page; it reads it from the environment when
    // the environment is created, so it is set first.
    char colour[16];
    std::snprintf(colour, sizeof colour, "FF%02X%02X%02X", background.red, background.green, background.blue);
    SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", widen(colour).c_str());

    auto alive = m_alive;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this, alive](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            return *alive ? on_environment(result, environment) : S_OK;
        });
    const HRESULT result = m_services.create_environment(m_services.user_data_folder, handler.get());
    if (FAILED(result))
        fail("the WebView2 environment cannot be created: " + hex(result));
}

HRESULT WebViewPage::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (m_failed)
        return S_OK;
    if (FAILED(result) || environment == nullptr) {
        fail("the WebView2 environment cannot be created: " + hex(FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    m_environment = ComRef<ICoreWebView2Environment>::share(environment);
    auto alive = m_alive;
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, alive](HRESULT completed, ICoreWebView2Controller* controller) -> HRESULT {
            return *alive ? on_controller(completed, controller) : S_OK;
        });
    const HRESULT started = m_environment->CreateCoreWebView2Controller(m_window, handler.get());
    if (FAILED(started))
        fail("the WebView2 view cannot be created: " + hex(started));
    return S_OK;
}

HRESULT WebViewPage::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (m_failed)
        return S_OK;
    if (FAILED(result) || controller == nullptr) {
        fail("the WebView2 view cannot be created: " + hex(FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    m_controller = ComRef<ICoreWebView2Controller>::share(controller);
    if (FAILED(m_controller->get_CoreWebView2(m_view.put())) || !m_view) {
        fail("the WebView2 view cannot be created: it has no page");
        return S_OK;
    }
    configure();
    add_handlers();
    m_controller->put_Bounds(m_bounds);
    m_controller->put_IsVisible(m_visible ? TRUE : FALSE);
    if (m_reports.created)
        m_reports.created();
    load();
    return S_OK;
}

void WebViewPage::configure() {
    if (auto controller = m_controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
        controller->put_DefaultBackgroundColor(opaque(m_background));

    ComRef<ICoreWebView2Settings> settings;
    if (FAILED(m_view->get_Settings(settings.put())) || !settings)
        return;
    // The page is the program's own: it runs script and talks through web messages, and nothing of the
    // browser around it shows (menus, developer tools, status bar, zoom, its dialogs and error pages).
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    settings->put_AreDevToolsEnabled(m_services.release ? FALSE : TRUE);
    settings->put_AreDefaultContextMenusEnabled(m_services.release ? FALSE : TRUE);
    // Newer settings where the runtime has them; an older runtime keeps its defaults for these.
    if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
        keys->put_AreBrowserAcceleratorKeysEnabled(m_services.release ? FALSE : TRUE);
    if (auto autofill = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
        autofill->put_IsPasswordAutosaveEnabled(FALSE);
        autofill->put_IsGeneralAutofillEnabled(FALSE);
    }
    if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
        pinch->put_IsPinchZoomEnabled(FALSE);
    if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
        swipe->put_IsSwipeNavigationEnabled(FALSE);
}

void WebViewPage::add_handlers() {
    auto alive = m_alive;
    EventRegistrationToken token{};
    const std::wstring filter = widen(std::string(k_web_page_origin) + "/*");
    m_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    m_view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
                return *alive ? on_resource_requested(args) : S_OK;
            })
            .get(),
        &token);
    m_view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this, alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                return *alive ? on_navigation_starting(args) : S_OK;
            })
            .get(),
        &token);
    // The page has no frames (its policy allows none); a frame that tries to go anywhere stays empty.
    m_view->add_FrameNavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
                return args->put_Cancel(TRUE);
            })
            .get(),
        &token);
    // No window of the browser's own ever opens: the page opens no links.
    m_view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                return args->put_Handled(TRUE);
            })
            .get(),
        &token);
    if (auto downloads = m_view.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        downloads->add_DownloadStarting(
            make_handler<ICoreWebView2DownloadStartingEventHandler>(
                IID_ICoreWebView2DownloadStartingEventHandler,
                [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                    return args->put_Cancel(TRUE);
                })
                .get(),
            &token);
    }
    // Desktop notifications are allowed for the page's own origin; every other permission is refused.
    m_view->add_PermissionRequested(
        make_handler<ICoreWebView2PermissionRequestedEventHandler>(
            IID_ICoreWebView2PermissionRequestedEventHandler,
            [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
                COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
                args->get_PermissionKind(&kind);
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                const bool allowed = kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS &&
                                     web_page_file(take_text(uri)).has_value();
                return args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                               : COREWEBVIEW2_PERMISSION_STATE_DENY);
            })
            .get(),
        &token);
    m_view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this, alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                return *alive ? on_web_message(args) : S_OK;
            })
            .get(),
        &token);
    // A page whose process ended (crashed, or ended by the system to free memory) is loaded again.
    m_view->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind =
                    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
                args->get_ProcessFailedKind(&kind);
                if (*alive && kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
                    load();
                return S_OK;
            })
            .get(),
        &token);
}

void WebViewPage::load() {
    auto source = m_calls.begin_load(
        m_services.bridge_source, m_services.startup_record ? m_services.startup_record() : Json::object());
    if (!source) {
        // Only a broken build gets here: the page would start without its record and key, and could call
        // nothing.
        fail("the page's bridge cannot be prepared: " + source.error());
        return;
    }
    if (!m_bridge_id.empty()) {
        m_view->RemoveScriptToExecuteOnDocumentCreated(m_bridge_id.c_str());
        m_bridge_id.clear();
    }
    auto alive = m_alive;
    const HRESULT added = m_view->AddScriptToExecuteOnDocumentCreated(
        widen(*source).c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this, alive](HRESULT result, LPCWSTR id) -> HRESULT {
                if (!*alive || m_failed)
                    return S_OK;
                if (FAILED(result)) {
                    fail("the page's bridge cannot be added: " + hex(result));
                    return S_OK;
                }
                m_bridge_id = id == nullptr ? std::wstring() : std::wstring(id);
                // Only now: a document created before WebView2 confirmed the script might lack it.
                m_navigating = true;
                const std::wstring start = widen(k_web_page_start);
                if (FAILED(m_view->Navigate(start.c_str())))
                    m_navigating = false;
                return S_OK;
            })
            .get());
    if (FAILED(added))
        fail("the page's bridge cannot be added: " + hex(added));
}

HRESULT WebViewPage::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    const std::string address = take_text(uri);
    // Only the load this page started goes ahead: a document of ours opened any other way would lack its
    // load's bridge, and every other address is not ours.
    if (m_navigating && is_web_page_start(address)) {
        m_navigating = false;
        return S_OK;
    }
    args->put_Cancel(TRUE);
    if (is_web_page_start(address) && !m_navigating) {
        // The page asked to be loaded again (a reload): it gets a fresh bridge first.
        load();
    }
    return S_OK;
}

HRESULT WebViewPage::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request || !m_environment)
        return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const std::optional<std::string> name = web_page_file(take_text(uri));
    const std::optional<std::string> bytes = name ? m_services.page_file(*name) : std::nullopt;

    ComRef<ICoreWebView2WebResourceResponse> response;
    if (bytes) {
        ComRef<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes->data()),
                                                 static_cast<UINT>(bytes->size())));
        m_environment->CreateWebResourceResponse(stream.get(), 200, L"OK", page_headers(*name).c_str(),
                                                 response.put());
    } else {
        m_environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"Content-Type: text/plain",
                                                 response.put());
    }
    if (response)
        args->put_Response(response.get());
    return S_OK;
}

HRESULT WebViewPage::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    args->get_Source(&source);
    const bool own_page = is_web_page_start(take_text(source));
    // The bridge sends text; anything else (a script posting an object) is not one of its calls.
    LPWSTR message = nullptr;
    std::string text;
    if (SUCCEEDED(args->TryGetWebMessageAsString(&message)))
        text = take_text(message);
    else if (message != nullptr)
        CoTaskMemFree(message);
    auto alive = m_alive;
    m_calls.receive(text, own_page, [this, alive](const Json& id, const Result<Json>& outcome) {
        if (*alive)
            post_message(web_message_answer(id, outcome));
    });
    return S_OK;
}

void WebViewPage::deliver_event(const std::string& event, const std::string& payload) {
    post_message(web_message_event(event, payload));
}

void WebViewPage::post_message(const std::string& json) {
    if (m_view)
        m_view->PostWebMessageAsJson(widen(json).c_str());
}

void WebViewPage::set_bounds(const RECT& bounds) {
    m_bounds = bounds;
    if (m_controller)
        m_controller->put_Bounds(bounds);
}

void WebViewPage::set_visible(bool visible) {
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (!visible)
        m_events.pause();
    if (!m_controller) {
        // The view, once there, takes its visibility from m_visible; the events follow the window now.
        if (visible)
            m_events.resume();
        return;
    }
    auto suspendable = m_view.query<ICoreWebView2_3>(IID_ICoreWebView2_3);
    auto memory = m_view.query<ICoreWebView2_19>(IID_ICoreWebView2_19);
    if (visible) {
        // Showing a suspended view resumes it; Resume first makes sure its script runs before it draws.
        if (suspendable)
            suspendable->Resume();
        if (memory)
            memory->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
        m_controller->put_IsVisible(TRUE);
        m_events.resume();
        return;
    }
    // A view must be hidden before it may be suspended.
    m_controller->put_IsVisible(FALSE);
    if (memory)
        memory->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    if (suspendable) {
        suspendable->TrySuspend(
            make_handler<ICoreWebView2TrySuspendCompletedHandler>(
                IID_ICoreWebView2TrySuspendCompletedHandler, [](HRESULT, BOOL) -> HRESULT { return S_OK; })
                .get());
    }
}

void WebViewPage::set_background(PageColour colour) {
    m_background = colour;
    if (auto controller = m_controller.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
        controller->put_DefaultBackgroundColor(opaque(colour));
}

void WebViewPage::focus() {
    if (m_controller)
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewPage::window_moved() {
    if (m_controller)
        m_controller->NotifyParentWindowPositionChanged();
}

void WebViewPage::close() {
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    release_view();
}

void WebViewPage::release_view() {
    if (m_controller)
        m_controller->Close();
    m_view.reset();
    m_controller.reset();
    m_environment.reset();
    // Calls of a page that is gone are refused from now on.
    m_calls.end_page();
}

void WebViewPage::fail(const std::string& reason) {
    if (m_failed)
        return;
    m_failed = true;
    release_view();
    if (m_reports.unavailable)
        m_reports.unavailable(reason);
}

} // namespace velmora
