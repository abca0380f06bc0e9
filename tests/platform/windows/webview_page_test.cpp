// The page's host in WebView2 against fakes of WebView2's objects: creation and settings, the page's files
// from memory, the view kept on the page, the page's calls through the real command table, events, a missing
// runtime, and an older runtime without the newer interfaces.

#include "com/webview_fakes.h"
#include "fakes/fake_window_thread.h"
#include "fakes/test_app.h"
#include "platform/windows/wide_text.h"
#include "shell/command_table.h"
#include "shell/page_policy.h"
#include "shell/win32/page_files.h"
#include "shell/win32/webview_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The smallest bridge that still has the startup marker. The host puts the load's record there,
// and the tests look for the platform and the key in the resulting script.
constexpr std::string_view k_bridge = "const handed = /* velmora:startup */ null;";
const std::wstring k_start = widen(k_web_page_start);

// Drives a real WebViewPage by raising WebView2's events by hand on the fakes: the last handler
// registered for an event is invoked with prepared arguments, and the arguments or the fake view
// then show what the page did.
class WebViewPageTest : public ::testing::Test {
protected:
    TestApp t;
    CommandTable table{t.app};
    CommandQueue queue;
    // Jobs posted to the window's thread wait here until run_pending() is called, so a test
    // decides when events and answers are delivered.
    FakeWindowThread window_thread;
    // Made in SetUp; declared before what it uses only through the events' delivery, and reset in TearDown
    // before anything it uses goes.
    std::unique_ptr<WebViewPage> page;
    PageEvents events{window_thread.poster(), [this](const std::string& event, const std::string& payload) {
                          page->deliver_event(event, payload);
                      }};
    PageCalls calls{table, queue, t.window, events, window_thread.poster(), {}};

    FakeView view;
    FakeController controller{view};
    FakeEnvironment environment{controller};
    // The environment's creation: its call's result, and what its completion reports.
    HRESULT environment_call = S_OK;
    HRESULT environment_result = S_OK;
    std::wstring folder_given;
    // Read from inside the creation call, since a look at the variable afterwards could not tell
    // whether it was set in time.
    std::wstring colour_at_creation;
    std::vector<std::string> unavailable;
    int created = 0;

    // Also called directly by the missing-runtime test, which needs a new page for each of its
    // cases.
    void SetUp() override {
        // Removes a value left by an earlier page or the surroundings, so the colour seen at
        // creation can only come from this page's create().
        SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", nullptr);
        page = std::make_unique<WebViewPage>(
            nullptr, calls, events,
            WebViewPage::Services{
                [this](const std::wstring& folder,
                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
                    folder_given = folder;
                    // Starts zeroed, so a variable that is not set reads as an empty string. The
                    // expected value has eight characters and fits easily.
                    wchar_t colour[32] = {};
                    GetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", colour, 32);
                    colour_at_creation = colour;
                    // A call that fails outright never invokes its handler, so the page has to
                    // report this failure from the return value alone.
                    if (FAILED(environment_call))
                        return environment_call;
                    // The completion arrives inside the call itself. By the time create() returns,
                    // the environment step is finished and the tests need no message loop for it.
                    // On failure the handler gets no environment, only the code.
                    handler->Invoke(environment_result,
                                    SUCCEEDED(environment_result) ? &environment : nullptr);
                    return S_OK;
                },
                [](std::string_view name) { return page_file(name); }, std::string(k_bridge),
                [] {
                    return Json{{"platform", "windows"}};
                },
                L"C:\\users\\someone\\Velmora\\WebView2", true},
            WebViewPage::Reports{[this] { ++created; },
                                 [this](const std::string& reason) { unavailable.push_back(reason); }});
    }

    // The queue stops first, so no command is still running when the page goes. The reset is
    // needed because members are destroyed in reverse order: without it the view and the
    // controller, declared later, would be gone before the page.
    void TearDown() override {
        queue.stop();
        page.reset();
    }

    // Creates the page and lets WebView2 confirm the bridge, as a runtime would.
    void create_and_load() {
        page->create(PageColour{0x12, 0x34, 0x56});
        ASSERT_FALSE(view.script_added.empty()) << "no bridge was added";
        // The id given here is the one the page must use later to remove this bridge when it is
        // replaced.
        view.script_added.last()->Invoke(S_OK, L"bridge-1");
        ASSERT_EQ(view.navigations.size(), 1u);
        // Replays the start event that the page's own Navigate would cause. The host has to let
        // this one through; the same address arriving again without a Navigate of its own counts
        // as a reload.
        FakeNavigationArgs ours(view.navigations.back());
        view.navigation_starting.last()->Invoke(&view, &ours);
        ASSERT_FALSE(ours.cancelled);
    }

    // The key this load's bridge carries.
    std::string page_key() const {
        std::smatch found;
        // Kept in a named variable because the match results point into it; matching against a
        // temporary would leave them dangling.
        const std::string script = narrow(view.scripts.back());
        // If no key is found the test is marked as failed and an empty string is returned, so the
        // caller does not read a group that is missing.
        EXPECT_TRUE(std::regex_search(script, found, std::regex(R"re("key":"([0-9a-f]+)")re")));
        return found.size() > 1 ? found[1].str() : std::string();
    }

    // Sends a message as the page would and returns the posted answer once the command has run.
    Json send(const std::wstring& source, std::optional<std::wstring> message) {
        // The count from before the call tells a new answer from those already posted.
        const std::size_t before = view.posted.size();
        FakeMessageArgs args(source, std::move(message));
        view.web_message_received.last()->Invoke(&view, &args);
        // The command runs through the queue and its answer comes back as a job for the window's
        // thread, so both have to be given time. The loop waits at most 100 rounds of 100
        // milliseconds, about ten seconds, and stops as soon as something is posted.
        for (int round = 0; round < 100 && view.posted.size() == before; ++round) {
            window_thread.wait_for_job(std::chrono::milliseconds(100));
            window_thread.run_pending();
        }
        // Nothing was posted in time: the caller gets a null value, which its checks on the
        // content then reject.
        if (view.posted.size() == before)
            return Json();
        return Json::parse(narrow(view.posted.back()));
    }

    // Goes straight to the handler without applying the registered filter, so even an address of
    // another site reaches it and has to be refused there.
    FakeResponse* request(const std::wstring& uri) {
        FakeResourceArgs args(uri);
        view.resource_requested.last()->Invoke(&view, &args);
        return args.response;
    }
};

TEST_F(WebViewPageTest, CreatesTheViewWithItsFolderColourAndSettingsAndOpensThePageOnlyOnceTheBridgeIsIn) {
    page->create(PageColour{0x12, 0x34, 0x56});
    EXPECT_EQ(folder_given, L"C:\\users\\someone\\Velmora\\WebView2");
    // The colour is in the environment before the environment exists, and on the controller as well.
    EXPECT_EQ(colour_at_creation, L"FF123456");
    ASSERT_EQ(controller.backgrounds.size(), 1u);
    EXPECT_EQ(controller.backgrounds[0].R, 0x12);
    EXPECT_EQ(controller.backgrounds[0].A, 255);
    EXPECT_EQ(created, 1);

    // The map is compared whole. A setting the host starts or stops writing fails the test until
    // it is entered or removed here.
    const std::map<std::string, bool> expected{
        {"IsScriptEnabled", true},
        {"IsWebMessageEnabled", true},
        {"AreHostObjectsAllowed", false},
        {"AreDefaultScriptDialogsEnabled", false},
        {"IsStatusBarEnabled", false},
        {"IsZoomControlEnabled", false},
        {"IsBuiltInErrorPageEnabled", false},
        {"AreDevToolsEnabled", false},
        {"AreDefaultContextMenusEnabled", false},
        {"AreBrowserAcceleratorKeysEnabled", false},
        {"IsPasswordAutosaveEnabled", false},
        {"IsGeneralAutofillEnabled", false},
        {"IsPinchZoomEnabled", false},
        {"IsSwipeNavigationEnabled", false},
    };
    EXPECT_EQ(view.settings.values, expected);
    EXPECT_THAT(view.resource_filters, ElementsAre(widen(k_web_page_origin) + L"/*"));

    // The bridge carries this load's record and key; nothing is opened until WebView2 has confirmed it.
    ASSERT_EQ(view.scripts.size(), 1u);
    EXPECT_THAT(narrow(view.scripts[0]), HasSubstr(R"("platform":"windows")"));
    EXPECT_FALSE(page_key().empty());
    // The bridge has been requested but not confirmed. A navigation at this point could open the
    // page without its bridge.
    EXPECT_TRUE(view.navigations.empty());
    view.script_added.last()->Invoke(S_OK, L"bridge-1");
    EXPECT_THAT(view.calls, ElementsAre("AddScriptToExecuteOnDocumentCreated", "Navigate"));
    EXPECT_THAT(view.navigations, ElementsAre(k_start));
}

TEST_F(WebViewPageTest, AnswersThePagesFilesFromMemoryWithTheirTypeAndPolicyAndNothingElse) {
    create_and_load();
    for (const std::string_view name : {"index.html", "main.js", "fonts/almarai-arabic-400-normal.woff2"}) {
        SCOPED_TRACE(name);
        const std::optional<std::string> bytes = page_file(name);
        ASSERT_TRUE(bytes.has_value());
        // The query must be ignored when the file is looked up, so ?v=1 still finds the bare name.
        FakeResponse* response =
            request(widen(std::string(k_web_page_origin) + "/" + std::string(name) + "?v=1"));
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->content, *bytes);
        const std::string headers = narrow(response->headers);
        EXPECT_THAT(headers, HasSubstr("Content-Type: " + std::string(page_content_type(name))));
        EXPECT_THAT(headers,
                    HasSubstr("Content-Security-Policy: " + std::string(k_page_content_security_policy)));
        EXPECT_THAT(headers, HasSubstr("X-Content-Type-Options: nosniff"));
    }
    // Unknown names, paths that climb out with two dots and another host are all answered the same
    // way, so the reply does not tell which rule applied.
    for (const std::string uri :
         {"https://velmora.invalid/missing.js", "https://velmora.invalid/../CMakeLists.txt",
          "https://velmora.invalid/views/../../secret", "https://velmora.invalid/bridge.js",
          "https://example.com/index.html"}) {
        SCOPED_TRACE(uri);
        FakeResponse* response = request(widen(uri));
        // There must be a response even for a refusal: when the handler sets none, WebView2
        // carries on and sends the request to the network.
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->status, 404);
        EXPECT_TRUE(response->content.empty());
    }
}

TEST_F(WebViewPageTest, KeepsTheViewOnThePage) {
    create_and_load();
    // The last address is on the page's own origin. Only the page itself may be the document of
    // the view; one of its script files may not.
    for (const std::wstring uri : {L"https://example.com/", L"file:///C:/Windows/win.ini", L"about:blank",
                                   L"https://velmora.invalid/views/timer.js"}) {
        FakeNavigationArgs elsewhere(uri);
        view.navigation_starting.last()->Invoke(&view, &elsewhere);
        EXPECT_TRUE(elsewhere.cancelled) << narrow(uri);
        // Frames have an event of their own, so the same address is tried again there with new
        // arguments.
        FakeNavigationArgs frame(uri);
        view.frame_navigation_starting.last()->Invoke(&view, &frame);
        EXPECT_TRUE(frame.cancelled) << narrow(uri);
    }
    // A reload the page did not get from the host is stopped and replaced by one with a fresh bridge and key.
    const std::string first_key = page_key();
    FakeNavigationArgs reload(k_start);
    view.navigation_starting.last()->Invoke(&view, &reload);
    EXPECT_TRUE(reload.cancelled);
    // The old bridge has to go, or both scripts would run when the next document is created.
    EXPECT_THAT(view.removed_scripts, ElementsAre(L"bridge-1"));
    ASSERT_EQ(view.scripts.size(), 2u);
    EXPECT_NE(page_key(), first_key);
    view.script_added.last()->Invoke(S_OK, L"bridge-2");
    // One navigation from the first load and one from the replacement, which follows the
    // confirmation of the second bridge.
    EXPECT_EQ(view.navigations.size(), 2u);

    FakeNewWindowArgs window;
    view.new_window_requested.last()->Invoke(&view, &window);
    EXPECT_TRUE(window.handled) << "handled without a window: none opens";
    FakeDownloadArgs download;
    view.download_starting.last()->Invoke(&view, &download);
    EXPECT_TRUE(download.cancelled);

    struct Permission {
        COREWEBVIEW2_PERMISSION_KIND kind;
        std::wstring uri;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    // Both the kind and the origin decide. Notifications are allowed for the page and denied to
    // another site, and the page itself is denied the camera and the clipboard.
    for (const Permission& p : {
             Permission{COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, k_start,
                        COREWEBVIEW2_PERMISSION_STATE_ALLOW},
             Permission{COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, L"https://example.com/",
                        COREWEBVIEW2_PERMISSION_STATE_DENY},
             Permission{COREWEBVIEW2_PERMISSION_KIND_CAMERA, k_start, COREWEBVIEW2_PERMISSION_STATE_DENY},
             Permission{COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, k_start,
                        COREWEBVIEW2_PERMISSION_STATE_DENY},
         }) {
        FakePermissionArgs args(p.kind, p.uri);
        view.permission_requested.last()->Invoke(&view, &args);
        EXPECT_EQ(args.state, p.state) << narrow(p.uri) << " " << static_cast<int>(p.kind);
    }
}

TEST_F(WebViewPageTest, ThePagesCallsRunRealCommandsAndCallsFromAnywhereElseAreRefused) {
    create_and_load();
    const std::string key = page_key();
    // Builds a message with the current key, so a refusal of such a message must have another
    // reason than the key.
    const auto call = [&key](int id, std::string_view command, const Json& args) {
        return widen(to_compact_json(Json{{"id", id}, {"key", key}, {"invoke", command}, {"args", args}}));
    };

    const Json started =
        send(k_start, call(1, "start_countdown", Json{{"seconds", 600}, {"action", "lock"}}));
    EXPECT_EQ(started.value("id", Json()), 1);
    ASSERT_TRUE(started.contains("ok")) << started.dump();
    EXPECT_EQ(started["ok"]["status"], "running");
    EXPECT_EQ(started["ok"]["action"], "lock");

    // A query after the page's address does not make it another document, so this call is
    // accepted.
    const Json state = send(k_start + L"?lang=en", call(2, "get_timer_state", Json::object()));
    EXPECT_EQ(state["ok"]["remaining_seconds"], 600);

    // Source and key are right here, so the call reaches the command and fails on its argument.
    // The answer keeps the id, and its error names the parameter.
    const Json refused_command = send(k_start, call(3, "start_countdown", Json{{"seconds", "soon"}}));
    EXPECT_EQ(refused_command.value("id", Json()), 3);
    EXPECT_THAT(refused_command.value("error", ""), HasSubstr("seconds"));

    struct Refusal {
        const char* name;
        std::wstring source;
        std::optional<std::wstring> message;
        std::string_view error;
    };
    // Each row breaks one condition. The first two carry a valid key and differ only in their
    // source; the third has the right source and no key. The last two cannot be read as a call at
    // all and get the other error.
    const Refusal refusals[] = {
        {"another document", L"https://example.com/", call(4, "cancel_timer", Json::object()),
         k_call_refused},
        {"a file of the page", L"https://velmora.invalid/views/timer.js",
         call(4, "cancel_timer", Json::object()), k_call_refused},
        {"no key", k_start, widen(R"({"id":4,"invoke":"cancel_timer","args":{}})"), k_call_refused},
        {"not text", k_start, std::nullopt, k_call_malformed},
        {"not JSON", k_start, L"cancel_timer", k_call_malformed},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const Json answer = send(r.source, r.message);
        EXPECT_EQ(answer.value("error", ""), r.error) << answer.dump();
    }
    // The countdown started above is what the refused cancel_timer calls would have ended, so it
    // doubles as proof that they did nothing.
    EXPECT_EQ(to_json(t.app.timer().snapshot())["status"], "running") << "no refused call reached the timer";
}

TEST_F(WebViewPageTest, EventsWaitForThePageAndForItsWindowToBeShown) {
    // Shown, hidden and shown again while the view is still being made.
    page->set_visible(true);
    page->set_visible(false);
    page->set_visible(true);
    create_and_load();
    events.emit("open-settings", Json());
    window_thread.run_pending();
    EXPECT_TRUE(view.posted.empty()) << "the page has not called yet, so its listeners may not exist";

    // The page's first call: its listeners are there, and the held event follows its answer.
    send(k_start, widen(to_compact_json(Json{{"id", 1}, {"key", page_key()}, {"invoke", "get_settings"}})));
    window_thread.run_pending();
    ASSERT_FALSE(view.posted.empty());
    EXPECT_EQ(narrow(view.posted.back()), R"({"event":"open-settings","payload":null})");

    // Hidden: the view is suspended with a low memory target and the events wait; shown: all comes back.
    page->set_visible(false);
    const std::size_t before = view.posted.size();
    // Two ticks are emitted while hidden. A later one makes the earlier worthless, so only the
    // value 4 is expected once the window is shown.
    events.emit("timer-tick", Json{{"remaining_seconds", 5}});
    events.emit("timer-tick", Json{{"remaining_seconds", 4}});
    window_thread.run_pending();
    EXPECT_EQ(view.posted.size(), before);
    EXPECT_THAT(view.calls, ::testing::Contains("TrySuspend"));
    EXPECT_EQ(view.memory_levels.back(), COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
    EXPECT_EQ(controller.visible.back(), false);

    page->set_visible(true);
    EXPECT_EQ(controller.visible.back(), true);
    // Resume has to be the last call on the view, with nothing suspending it again afterwards.
    EXPECT_EQ(view.calls.back(), "Resume");
    EXPECT_EQ(view.memory_levels.back(), COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    // The pending jobs are not run in between, so the held tick must be posted by
    // set_visible(true) itself.
    ASSERT_EQ(view.posted.size(), before + 1) << "only the latest tick";
    EXPECT_EQ(narrow(view.posted.back()), R"({"event":"timer-tick","payload":{"remaining_seconds":4}})");
}

TEST_F(WebViewPageTest, AMissingRuntimeIsReportedWhetherTheCallOrItsCompletionSaysSo) {
    const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Creation has two steps, the environment and the controller, and each can fail in its return
    // value or in its completion. That makes the four cases below.
    struct Case {
        const char* name;
        HRESULT call;
        HRESULT completion;
        HRESULT controller_call;
        HRESULT controller_completion;
    };
    for (const Case& c :
         {Case{"the call", not_found, S_OK, S_OK, S_OK}, Case{"the completion", S_OK, not_found, S_OK, S_OK},
          Case{"the view's call", S_OK, S_OK, E_FAIL, S_OK},
          Case{"the view's completion", S_OK, S_OK, S_OK, E_ABORT}}) {
        SCOPED_TRACE(c.name);
        // SetUp assigns a new page, and the new one is built before the assignment destroys the
        // old. Closing first means the two are not active together on the same fakes.
        page->close();
        unavailable.clear();
        created = 0;
        // The fake view outlives the pages, so scripts recorded earlier have to be cleared for the
        // check further down.
        view.scripts.clear();
        SetUp();
        // Set after SetUp but in time: the creation function reads these members only when
        // create() calls it.
        environment_call = c.call;
        environment_result = c.completion;
        environment.create_call = c.controller_call;
        environment.create_result = c.controller_completion;
        page->create(PageColour{});
        ASSERT_EQ(unavailable.size(), 1u);
        // The reason has to carry the failure code in hexadecimal, so that a report can be traced
        // to its HRESULT.
        EXPECT_THAT(unavailable[0], HasSubstr("0x"));
        EXPECT_EQ(created, 0);
        EXPECT_TRUE(view.scripts.empty());
        page->set_visible(true); // nothing to show, and nothing breaks
        page->create(PageColour{});
        EXPECT_EQ(unavailable.size(), 1u) << "created once, reported once";
    }
    environment_call = S_OK;
    environment_result = S_OK;
    environment.create_call = S_OK;
    environment.create_result = S_OK;
}

TEST_F(WebViewPageTest, AnOlderRuntimeWithoutTheNewerInterfacesStillShowsThePage) {
    // From here the fake controller no longer offers the interface that carries the background
    // colour, so the host must go on without it.
    controller.refuse(IID_ICoreWebView2Controller2);
    for (const IID* newer : {&IID_ICoreWebView2_3, &IID_ICoreWebView2_4, &IID_ICoreWebView2_19})
        view.refuse(*newer);
    for (const IID* newer : {&IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                             &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6})
        view.settings.refuse(*newer);
    // The whole load must still succeed, including the confirmed bridge and the first navigation.
    create_and_load();
    EXPECT_TRUE(controller.backgrounds.empty());
    EXPECT_TRUE(view.download_starting.empty());
    // Absent from the map means never written, which is different from written as false. The
    // settings of the base interface, such as the developer tools below, must still be applied.
    EXPECT_EQ(view.settings.values.count("AreBrowserAcceleratorKeysEnabled"), 0u);
    EXPECT_EQ(view.settings.values.at("AreDevToolsEnabled"), false);
    page->set_visible(true);
    page->set_visible(false);
    // The first false comes from the creation, as the page had not been shown yet; the other two
    // are the calls above.
    EXPECT_EQ(controller.visible, (std::vector<bool>{false, true, false}));
    // Suspending belongs to one of the refused interfaces, so hiding has to stop at making the
    // controller invisible.
    EXPECT_THAT(view.calls, ::testing::Not(::testing::Contains("TrySuspend")));
}

} // namespace
} // namespace velmora::testing
