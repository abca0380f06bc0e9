/*
 * The host walks a chain of objects: the environment gives it the controller, the controller the
 * view, and the view its settings. The environment and the controller hold plain references to the
 * next object, so a test builds the view first, then the controller, then the environment, and
 * keeps all three while the host uses them. Event handlers wait in the view until the test fetches
 * one with last(), invokes it with an argument fake and reads what the host left in that fake.
 * Controller creation and suspending complete inside the call itself, whereas an added script's
 * completion waits for the test.
 */
#pragma once

// Fakes of the WebView2 objects the page's host talks to: an environment, a controller, a view with its
// settings, and the events' arguments. Each records what the host asked of it and answers from what a test
// set; every method no fake overrides answers E_NOTIMPL (webview2_stubs.h). A fake's interfaces beyond its
// own can be refused, as an older runtime would, to exercise the host's fallbacks. Fakes are owned by the
// test: Release never deletes them.

#include "webview2_stubs.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// COM objects have no virtual destructor by design; these are never deleted through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace velmora::testing {

// A copy of `text` in COM memory, as WebView2 hands strings out (the caller frees it with CoTaskMemFree).
inline LPWSTR com_text(const std::wstring& text) {
    // Room for the terminator is included and copied along: "abc" takes four characters, which is
    // 8 bytes with the two-byte wchar_t of Windows.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    return copy;
}

// IUnknown for a stub: QueryInterface answers IUnknown and the IIDs in `interfaces` with the object itself.
template <class Stub> class ComFake : public Stub {
public:
    // Filled by each fake's constructor. The pointers refer to the IID constants, but matching
    // compares the values they point to.
    std::vector<const IID*> interfaces;

    // One pointer serves every listed IID because each version of a WebView2 interface extends the
    // one before it in a single line. An IID missing from the list fails even if the object has
    // the methods.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        // IUnknown is checked apart from the list, so it is answered even after refuse() has been
        // called for it.
        const bool known = IsEqualIID(iid, IID_IUnknown) ||
                           std::any_of(interfaces.begin(), interfaces.end(),
                                       [&iid](const IID* own) { return IsEqualIID(iid, *own); });
        if (!known) {
            *object = nullptr;
            // The result has been set to null first, as COM requires of a failed query.
            return E_NOINTERFACE;
        }
        *object = static_cast<Stub*>(this);
        // A successful query hands out a counted reference, which the caller has to release.
        this->AddRef();
        return S_OK;
    }
    // Both methods return the count after the change. It is a plain integer, so calls from several
    // threads at once would need a lock.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_references; }

    // Refuses `iid` from now on.
    void refuse(const IID& iid) {
        // Only later queries are affected; a pointer the host already holds keeps working.
        // Refusing one version leaves the newer and older ones available.
        std::erase_if(interfaces, [&iid](const IID* own) { return IsEqualIID(iid, *own); });
    }

private:
    // Starts with the test's own reference, so balanced calls by the host bring the count back to
    // 1.
    ULONG m_references = 1;
};

// Handlers a fake was given, kept with a reference until the test calls them.
template <class Handler> class Kept {
public:
    // The handler must not be null. The added reference keeps it alive after the host lets go of
    // its own pointer.
    void keep(Handler* handler) {
        handler->AddRef();
        m_handlers.push_back(handler);
    }
    // Gives back one reference for each keep(), which may destroy handlers that nobody else holds.
    ~Kept() {
        for (Handler* handler : m_handlers)
            handler->Release();
    }
    bool empty() const { return m_handlers.empty(); }
    // Gives the most recent handler without adding a reference, or null if none was registered.
    // The pointer is good only while this object or another owner holds the handler.
    Handler* last() const { return m_handlers.empty() ? nullptr : m_handlers.back(); }

private:
    std::vector<Handler*> m_handlers;
};

// Stores the host's settings by name, so a test can compare them without a field for each one.
class FakeSettings final : public ComFake<ICoreWebView2Settings6Stub> {
public:
    FakeSettings() {
        // Every version is listed because an IID does not imply the older ones; a test can then
        // refuse a single version.
        interfaces = {&IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                      &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6};
    }
    // Each setting as the host last put it.
    std::map<std::string, bool> values;

// Defines one setter that files its value under the setting's own name: put_IsScriptEnabled(TRUE)
// stores true under "IsScriptEnabled". A name missing from the map means the host never set it.
// Reading with operator[] would add it as false, so find or count tells the two apart.
#define VELMORA_FAKE_SETTING(name)                                                                           \
    HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {                                              \
        values[#name] = value != FALSE;                                                                      \
        return S_OK;                                                                                         \
    }
    // A setter not listed here keeps the stub's E_NOTIMPL and leaves no trace in the map.
    VELMORA_FAKE_SETTING(IsScriptEnabled)
    VELMORA_FAKE_SETTING(IsWebMessageEnabled)
    VELMORA_FAKE_SETTING(AreHostObjectsAllowed)
    VELMORA_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
    VELMORA_FAKE_SETTING(IsStatusBarEnabled)
    VELMORA_FAKE_SETTING(IsZoomControlEnabled)
    VELMORA_FAKE_SETTING(IsBuiltInErrorPageEnabled)
    VELMORA_FAKE_SETTING(AreDevToolsEnabled)
    VELMORA_FAKE_SETTING(AreDefaultContextMenusEnabled)
    VELMORA_FAKE_SETTING(AreBrowserAcceleratorKeysEnabled)
    VELMORA_FAKE_SETTING(IsPasswordAutosaveEnabled)
    VELMORA_FAKE_SETTING(IsGeneralAutofillEnabled)
    VELMORA_FAKE_SETTING(IsPinchZoomEnabled)
    VELMORA_FAKE_SETTING(IsSwipeNavigationEnabled)
#undef VELMORA_FAKE_SETTING
};

// Records the host's calls and keeps its event handlers. It loads nothing and raises no events of
// its own; a test plays the browser's part by invoking the kept handlers.
class FakeView final : public ComFake<ICoreWebView2_19Stub> {
public:
    FakeView() {
        // To imitate a runtime that ends at version 18, refuse 19; to imitate one that ends at 17,
        // refuse both 18 and 19, since each is answered on its own.
        interfaces = {
            &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
            &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
            &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
            &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
            &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19};
    }

    // Held by value, so the settings live exactly as long as the view.
    FakeSettings settings;
    // What the host did, in order where it matters.
    std::vector<std::string> calls;
    // Each list below keeps its own order only. Filters, removed scripts, posted messages and
    // memory levels leave no entry in calls, so their place relative to a navigation cannot be
    // checked.
    std::vector<std::wstring> resource_filters;
    std::vector<std::wstring> scripts;
    std::vector<std::wstring> removed_scripts;
    std::vector<std::wstring> navigations;
    std::vector<std::wstring> posted;
    std::vector<COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL> memory_levels;
    // The test invokes this completion itself and chooses the script id it reports; that id is
    // what should later turn up in removed_scripts.
    Kept<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> script_added;
    Kept<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
    Kept<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    // Shares its handler type with the event above but is kept apart, so a test can raise a
    // navigation inside a frame separately from one of the page.
    Kept<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
    Kept<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    Kept<ICoreWebView2DownloadStartingEventHandler> download_starting;
    Kept<ICoreWebView2PermissionRequestedEventHandler> permission_requested;
    Kept<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
    Kept<ICoreWebView2ProcessFailedEventHandler> process_failed;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** value) override {
        // A COM getter returns a counted reference, so the host's later Release needs this AddRef
        // to balance it.
        settings.AddRef();
        *value = &settings;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        // Only the address pattern is kept; the resource context is dropped and cannot be checked.
        resource_filters.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        calls.push_back("AddScriptToExecuteOnDocumentCreated");
        scripts.emplace_back(script);
        // The completion is not invoked here, so a test can act in the time between the request
        // and its answer, as the real call is asynchronous too.
        script_added.keep(handler);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
        removed_scripts.emplace_back(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        calls.push_back("Navigate");
        navigations.emplace_back(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        posted.emplace_back(json);
        return S_OK;
    }
    // Reports success before returning, so the host's completion code runs while the host is still
    // inside its own call. A null handler is accepted.
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) override {
        calls.push_back("TrySuspend");
        if (handler != nullptr)
            handler->Invoke(S_OK, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Resume() override {
        calls.push_back("Resume");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
        // Every change is appended, so a test sees the sequence of levels and not just the last
        // one.
        memory_levels.push_back(level);
        return S_OK;
    }

// Defines the registration method of one event: it keeps the handler in the named member and
// returns success. Handler and token must both be valid pointers. Every registration gets the
// token value 1, so tokens do not tell events apart.
#define VELMORA_FAKE_EVENT(event, handler_type, kept)                                                        \
    HRESULT STDMETHODCALLTYPE add_##event(handler_type* handler, EventRegistrationToken* token) override {   \
        kept.keep(handler);                                                                                  \
        token->value = 1;                                                                                    \
        return S_OK;                                                                                         \
    }
    VELMORA_FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                       resource_requested)
    VELMORA_FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting)
    VELMORA_FAKE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                       frame_navigation_starting)
    VELMORA_FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested)
    VELMORA_FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download_starting)
    VELMORA_FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                       permission_requested)
    VELMORA_FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received)
    VELMORA_FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)
#undef VELMORA_FAKE_EVENT
};

// Records placement, visibility and focus requests, and leads the host to the view it was built
// with.
class FakeController final : public ComFake<ICoreWebView2Controller2Stub> {
public:
    explicit FakeController(FakeView& view) : m_view(view) {
        interfaces = {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2};
    }

    // Bounds and background colours are not entered here, so only visibility, focus, position
    // notices and closing can be put in order against each other.
    std::vector<std::string> calls;
    std::vector<RECT> bounds;
    std::vector<bool> visible;
    std::vector<COREWEBVIEW2_COLOR> backgrounds;

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        // The reference is counted on the view itself, which the controller does not own.
        m_view.AddRef();
        *view = &m_view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds.push_back(value);
        return S_OK;
    }
    // Recorded twice: the text gives the place among the other calls, the flag gives a plain list
    // of states. Any non-zero value counts as TRUE.
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        calls.push_back(value != FALSE ? "put_IsVisible(TRUE)" : "put_IsVisible(FALSE)");
        visible.push_back(value != FALSE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        backgrounds.push_back(value);
        return S_OK;
    }
    // The reason for the focus move is ignored.
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        calls.push_back("MoveFocus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        calls.push_back("NotifyParentWindowPositionChanged");
        return S_OK;
    }
    // Closing is only noted; the controller and its view go on answering, so calls made after it
    // are still recorded.
    HRESULT STDMETHODCALLTYPE Close() override {
        calls.push_back("Close");
        return S_OK;
    }

private:
    FakeView& m_view;
};

// A response the host built: what it carries, read back from its stream.
class FakeResponse final : public ComFake<ICoreWebView2WebResourceResponseStub> {
public:
    FakeResponse(int status_code, std::wstring reason_phrase, std::wstring header_lines, std::string bytes)
        : status(status_code), reason(std::move(reason_phrase)), headers(std::move(header_lines)),
          content(std::move(bytes)) {
        interfaces = {&IID_ICoreWebView2WebResourceResponse};
    }
    int status;
    std::wstring reason;
    std::wstring headers;
    std::string content;
};

// Creates the controller and the responses in the host's name, with failures that a test can set
// beforehand.
class FakeEnvironment final : public ComFake<ICoreWebView2EnvironmentStub> {
public:
    explicit FakeEnvironment(FakeController& controller) : m_controller(controller) {
        interfaces = {&IID_ICoreWebView2Environment};
    }

    // The controller's creation: its call's result, and what its completion reports.
    HRESULT create_call = S_OK;
    HRESULT create_result = S_OK;
    // Owned here through pointers, so a response keeps its address when the vector grows and can
    // be read after the host has released it.
    std::vector<std::unique_ptr<FakeResponse>> responses;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        // A failure of the call itself: the handler is never invoked. By contrast, a failing
        // create_result lets the call succeed and reports the error through the handler, with a
        // null controller.
        if (FAILED(create_call))
            return create_call;
        // Runs before the call returns, so the host must be ready for its completion at that
        // point. The controller is passed without an extra reference; a host that keeps it has to
        // add one.
        handler->Invoke(create_result, SUCCEEDED(create_result) ? &m_controller : nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* stream, int status, LPCWSTR reason, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        // Copies the body at once, from the stream's current position to its end, in pieces of up
        // to 4096 bytes. A memory stream of 10000 bytes gives 4096, 4096 and 1808, then a read of
        // zero ends the loop. A failing read also ends it and keeps what came before; a null
        // stream gives an empty body.
        std::string bytes;
        if (stream != nullptr) {
            char buffer[4096];
            ULONG read = 0;
            while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
                bytes.append(buffer, read);
        }
        // Reason and headers become strings here, so neither may be null.
        responses.push_back(std::make_unique<FakeResponse>(status, reason, headers, std::move(bytes)));
        // This reference is the host's; the initial one stays with the environment.
        responses.back()->AddRef();
        *response = responses.back().get();
        return S_OK;
    }

private:
    FakeController& m_controller;
};

class FakeRequest final : public ComFake<ICoreWebView2WebResourceRequestStub> {
public:
    explicit FakeRequest(std::wstring address) : uri(std::move(address)) {
        interfaces = {&IID_ICoreWebView2WebResourceRequest};
    }
    std::wstring uri;
    // Every call allocates a new copy, which the host has to free each time.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = com_text(uri);
        return S_OK;
    }
};

// Carries one resource request to the host's handler and catches the answer.
class FakeResourceArgs final : public ComFake<ICoreWebView2WebResourceRequestedEventArgsStub> {
public:
    explicit FakeResourceArgs(std::wstring uri) : request(std::move(uri)) {
        interfaces = {&IID_ICoreWebView2WebResourceRequestedEventArgs};
    }
    FakeRequest request;
    // Stays null until the handler supplies a response, which lets a test tell an unanswered
    // request from an answered one.
    FakeResponse* response = nullptr;
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) override {
        request.AddRef();
        *value = &request;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        // The cast holds only for responses made by FakeEnvironment. No reference is added, so the
        // environment that owns the response must still exist when the test reads it.
        response = static_cast<FakeResponse*>(value);
        return S_OK;
    }
};

// Serves page and frame navigations alike, since both events use the same argument type.
class FakeNavigationArgs final : public ComFake<ICoreWebView2NavigationStartingEventArgsStub> {
public:
    explicit FakeNavigationArgs(std::wstring address) : uri(std::move(address)) {
        interfaces = {&IID_ICoreWebView2NavigationStartingEventArgs};
    }
    std::wstring uri;
    // False also when the handler never touched it; if it is set several times, the last value
    // counts.
    bool cancelled = false;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = com_text(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value != FALSE;
        return S_OK;
    }
};

class FakeMessageArgs final : public ComFake<ICoreWebView2WebMessageReceivedEventArgsStub> {
public:
    // The source is the address the message claims to come from, so a test can pair any sender
    // with any text.
    FakeMessageArgs(std::wstring source_uri, std::optional<std::wstring> text)
        : source(std::move(source_uri)), message(std::move(text)) {
        interfaces = {&IID_ICoreWebView2WebMessageReceivedEventArgs};
    }
    std::wstring source;
    // Nothing: the page posted something other than a string.
    std::optional<std::wstring> message;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        *value = com_text(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        // Answers a message that is not a string with an error and a null pointer. An empty string
        // is different: it succeeds and gives an allocated, empty text.
        if (!message) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        *value = com_text(*message);
        return S_OK;
    }
};

class FakeNewWindowArgs final : public ComFake<ICoreWebView2NewWindowRequestedEventArgsStub> {
public:
    FakeNewWindowArgs() { interfaces = {&IID_ICoreWebView2NewWindowRequestedEventArgs}; }
    // Remains false if the host leaves the new window to the browser.
    bool handled = false;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
};

class FakeDownloadArgs final : public ComFake<ICoreWebView2DownloadStartingEventArgsStub> {
public:
    FakeDownloadArgs() { interfaces = {&IID_ICoreWebView2DownloadStartingEventArgs}; }
    // Remains false if the host lets the download go ahead.
    bool cancelled = false;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value != FALSE;
        return S_OK;
    }
};

// Asks the host about one kind of permission for one address and notes the decision.
class FakePermissionArgs final : public ComFake<ICoreWebView2PermissionRequestedEventArgsStub> {
public:
    FakePermissionArgs(COREWEBVIEW2_PERMISSION_KIND permission, std::wstring address)
        : kind(permission), uri(std::move(address)) {
        interfaces = {&IID_ICoreWebView2PermissionRequestedEventArgs};
    }
    COREWEBVIEW2_PERMISSION_KIND kind;
    std::wstring uri;
    // Empty until the host decides, so setting the default state explicitly differs from not
    // answering at all.
    std::optional<COREWEBVIEW2_PERMISSION_STATE> state;
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
        *value = kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        *value = com_text(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }
};

// Tells the host which kind of browser process failed; the kind is all it reports, and other
// details keep the stub's E_NOTIMPL.
class FakeProcessFailedArgs final : public ComFake<ICoreWebView2ProcessFailedEventArgsStub> {
public:
    explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failed) : kind(failed) {
        interfaces = {&IID_ICoreWebView2ProcessFailedEventArgs};
    }
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        *value = kind;
        return S_OK;
    }
};

} // namespace velmora::testing

#pragma GCC diagnostic pop
