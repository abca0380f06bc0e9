// The window "main" as a real Win32 window under a fake page: when it appears, its operations from any
// thread, a page that cannot exist, and its size following the monitor's DPI.

#include "desktop.h"
#include "shell/win32/win32_main_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;

// Runs this thread's messages until `done` or a limit that only a fault reaches.
template <class Condition> bool pump_until(Condition done) {
    // The steady clock keeps the ten seconds independent of changes to the system time. The
    // condition is tested before the deadline, so one that already holds returns true without
    // pumping any message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MSG message;
        // PeekMessageW returns at once when the queue is empty, where GetMessageW would block and
        // keep the condition and the deadline from being checked again.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Each callback only records what the window asked for, so a test reads the order of calls from
// `page` and the counts from the other members. The window is declared last and therefore
// destroyed first, while the members its callbacks write to still exist.
class Win32MainWindowTest : public ::testing::Test {
protected:
    std::vector<std::string> page; // what the window asked of its page
    std::vector<std::string> notices;
    std::vector<RECT> bounds;
    int focus_requests = 0;
    int closed = 0;
    std::unique_ptr<Win32MainWindow> window;

    void SetUp() override {
        // A skip returns from here with `window` still null, and GoogleTest runs TearDown all the
        // same, hence the null check there.
        if (!desktop_available())
            GTEST_SKIP() << "no desktop to put windows on (Wine needs an X display, such as Xvfb's)";
        Win32MainWindow::Content content;
        content.build = [this] { page.push_back("build"); };
        content.set_visible = [this](bool visible) { page.push_back(visible ? "visible" : "hidden"); };
        content.set_bounds = [this](const RECT& rect) { bounds.push_back(rect); };
        content.focus = [this] { ++focus_requests; };
        content.notice_unavailable = [this](const std::string& reason) { notices.push_back(reason); };
        // Short enough to run out well within the ten seconds that pump_until allows.
        content.page_time_limit_ms = 300;
        window = std::make_unique<Win32MainWindow>(std::move(content), [this] { ++closed; });
        ASSERT_NE(window->handle(), nullptr);
    }
    void TearDown() override {
        // One test has already shut the window down by the time this runs, so shut_down has to
        // accept a second call.
        if (window)
            window->shut_down();
    }
};

TEST_F(Win32MainWindowTest, AppearsAfterSetupOnceThePageHasDrawnItsFirstState) {
    EXPECT_EQ(IsWindowVisible(window->handle()), FALSE) << "not before setup";
    EXPECT_TRUE(page.empty()) << "no page before the window is to be seen";
    // Only the success of the query is checked here; its value is first asserted after
    // finish_startup.
    EXPECT_THAT(window->is_visible(), ::testing::Property(&Result<bool>::ok, true));

    window->finish_startup();
    // Shown for the engine to draw, cloaked for the user, until the page says it has drawn.
    EXPECT_THAT(page, ElementsAre("build", "visible"));
    EXPECT_NE(IsWindowVisible(window->handle()), FALSE);
    EXPECT_FALSE(window->is_seen());
    EXPECT_TRUE(*window->is_visible()) << "on its way";

    window->page_ready();
    EXPECT_TRUE(window->is_seen());
    EXPECT_GT(focus_requests, 0) << "the page gets the keyboard as the window appears";
    window->page_ready();
    EXPECT_THAT(page, ElementsAre("build", "visible")) << "a second report changes nothing";

    // Hidden and shown again: the page is kept, and the window shows at once.
    ASSERT_TRUE(window->hide());
    EXPECT_EQ(IsWindowVisible(window->handle()), FALSE);
    EXPECT_FALSE(*window->is_visible());
    ASSERT_TRUE(window->show());
    EXPECT_TRUE(window->is_seen());
    // The second show adds "visible" but no second "build", and the window is seen without another
    // page_ready.
    EXPECT_THAT(page, ElementsAre("build", "visible", "hidden", "visible"));
}

TEST_F(Win32MainWindowTest, APageThatNeverReportsIsShownWhenItsTimeIsUp) {
    window->finish_startup();
    EXPECT_FALSE(window->is_seen());
    EXPECT_TRUE(pump_until([&] { return window->is_seen(); }));
}

TEST_F(Win32MainWindowTest, AStartHiddenBuildsNoPageUntilTheWindowIsShown) {
    // Hiding before finish_startup cancels the appearance at start. The page does not exist yet,
    // so not even "hidden" is recorded.
    ASSERT_TRUE(window->hide()); // setup's run_minimized
    window->finish_startup();
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(IsWindowVisible(window->handle()), FALSE);
    ASSERT_TRUE(window->show());
    EXPECT_THAT(page, ElementsAre("build", "visible"));
}

TEST_F(Win32MainWindowTest, OperationsFromAnotherThreadRunOnTheWindowsThreadAndFailOnceItIsGone) {
    window->finish_startup();
    window->page_ready();
    // The flag only ends the pumping. `outcomes` is a plain vector, which this thread reads after
    // join() has ordered the other thread's writes before it.
    std::atomic<bool> done = false;
    std::vector<bool> outcomes;
    std::thread caller([&] {
        outcomes.push_back(window->minimize().ok());
        outcomes.push_back(*window->is_minimized());
        outcomes.push_back(window->unminimize().ok());
        outcomes.push_back(*window->is_minimized());
        outcomes.push_back(window->set_always_on_top(true).ok());
        outcomes.push_back(window->close().ok());
        done = true;
    });
    // This thread must pump while the caller works, because the operations run here; joining first
    // would leave them waiting for a loop that is not running.
    EXPECT_TRUE(pump_until([&] { return done.load(); }));
    caller.join();
    // In call order: minimize succeeds, is_minimized gives true, unminimize succeeds, is_minimized
    // gives false, then set_always_on_top and close succeed.
    EXPECT_THAT(outcomes, ElementsAre(true, true, true, false, true, true));
    EXPECT_NE(GetWindowLongW(window->handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(closed, 1) << "close asks the program to end";

    // Posted jobs run on the window's thread; after shut_down nothing waits and nothing runs.
    int ran = 0;
    EXPECT_TRUE(window->post([&ran] { ++ran; }));
    EXPECT_TRUE(pump_until([&] { return ran == 1; }));
    window->shut_down();
    // Starts as true, so that only an answer from show() can make the check below pass.
    bool late_show = true;
    std::thread late([&] { late_show = window->show().ok(); });
    // Nothing pumps during this join, so a show() that waited for the window's thread would hang
    // the test.
    late.join();
    EXPECT_FALSE(late_show) << "answered at once, without a loop to run it";
    EXPECT_FALSE(window->post([&ran] { ++ran; }));
}

TEST_F(Win32MainWindowTest, AWindowWhosePageCannotExistIsNeverShownAndEachShowSaysWhy) {
    window->finish_startup();
    ASSERT_THAT(page, ElementsAre("build", "visible"));
    window->page_unavailable("no WebView2 runtime is installed");
    EXPECT_EQ(IsWindowVisible(window->handle()), FALSE);
    EXPECT_THAT(notices, ElementsAre("no WebView2 runtime is installed")) << "the start asked for the window";

    const Status shown = window->show();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "no WebView2 runtime is installed");
    // One notice came from the start and one from this show, which also returns the reason to its
    // caller.
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_FALSE(*window->is_visible());
    EXPECT_EQ(IsWindowVisible(window->handle()), FALSE);
    EXPECT_EQ(std::count(page.begin(), page.end(), "build"), 1) << "built once";
}

TEST_F(Win32MainWindowTest, ItsSizeFollowsTheMonitorsScale) {
    RECT rect{};
    GetWindowRect(window->handle(), &rect);
    const UINT dpi = GetDpiForWindow(window->handle());
    // MulDiv rounds to the nearest integer. At 144 DPI the width is 640 * 144 / 96 = 960, and the
    // height is 285 * 144 / 96 = 427.5, rounded to 428, the figures used for the move below.
    EXPECT_EQ(rect.right - rect.left, MulDiv(640, static_cast<int>(dpi), 96));
    EXPECT_EQ(rect.bottom - rect.top, MulDiv(285, static_cast<int>(dpi), 96));

    // Moved to a monitor at 150 %: the system suggests the new bounds, and the page follows the client area.
    RECT suggested{100, 100, 100 + 960, 100 + 428};
    // Sent from the window's own thread, the message is handled before SendMessageW returns, so
    // the local rectangle stays valid throughout and the new bounds can be checked without
    // pumping.
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(window->handle(), &rect);
    EXPECT_EQ(rect.right - rect.left, 960);
    EXPECT_EQ(rect.bottom - rect.top, 428);
    ASSERT_FALSE(bounds.empty());
    EXPECT_EQ(bounds.back().right - bounds.back().left, 960) << "the whole window is the page";
    EXPECT_EQ(bounds.back().bottom - bounds.back().top, 428);
}

} // namespace
} // namespace velmora::testing
