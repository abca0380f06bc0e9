#include "platform/windows/injected_input.h"
#include "platform/windows/low_level_hooks.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const char* pointer_name(PointerInput input) {
    switch (input) {
    case PointerInput::motion:
        return "motion";
    case PointerInput::vertical_wheel:
        return "vertical wheel";
    case PointerInput::horizontal_wheel:
        return "horizontal wheel";
    case PointerInput::button_press:
        return "button press";
    case PointerInput::button_release:
        return "button release";
    }
    return "?";
}

// Writes down every report with the thread it came on, and answers with the verdict `decide` gives.
class RecordingDecider final : public InputDecider {
public:
    explicit RecordingDecider(std::function<InputVerdict(const std::string&)> decide = {})
        : m_decide(std::move(decide)) {}

    InputVerdict on_pointer(PointerInput input) override { return record(pointer_name(input)); }
    InputVerdict on_key(KeyInput input) override {
        return record(input == KeyInput::press ? "key press" : "key release");
    }
    std::optional<std::chrono::milliseconds> until_presses_swallowed() const override {
        return std::chrono::milliseconds{0};
    }

    std::vector<std::string> reports() const {
        std::lock_guard guard(m_lock);
        return m_reports;
    }

    std::vector<DWORD> threads() const {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

    // False when fewer than `count` reports have come within the patience.
    bool wait_for_reports(std::size_t count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, patience, [&] { return m_reports.size() >= count; });
    }

private:
    // The report is written down once the verdict is made, so whatever the verdict's function did is done
    // when a waiting test sees the report.
    InputVerdict record(const std::string& report) {
        const InputVerdict verdict = m_decide ? m_decide(report) : InputVerdict::pass;
        {
            std::lock_guard guard(m_lock);
            m_reports.push_back(report);
            m_threads.push_back(GetCurrentThreadId());
        }
        m_changed.notify_all();
        return verdict;
    }

    std::function<InputVerdict(const std::string&)> m_decide;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_reports;
    std::vector<DWORD> m_threads;
};

// Ends the watch on a thread of its own, so that a watcher that never ends fails the test instead of hanging
// it; such a watch is left behind for the end of the process.
bool ends_within_patience(std::unique_ptr<InputWatch> watch) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([watch = std::move(watch), done]() mutable {
        watch.reset();
        done->set_value();
    }).detach();
    return ended.wait_for(patience) == std::future_status::ready;
}

class LowLevelHooksTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(observer.hooked()); }

    std::unique_ptr<InputWatch> start(InputDecider& decider) {
        auto watch = hooks.start(decider);
        EXPECT_TRUE(watch.ok()) << (watch.ok() ? "" : watch.error());
        return watch.ok() ? std::move(watch).value() : nullptr;
    }

    // Presses and lets go of the harmless key, then waits until the observer has seen the release: every
    // event injected before it has been through the hooks by then.
    void tap_key_and_settle() {
        const std::size_t releases = observer.count(WM_KEYUP, harmless_key);
        press_key(harmless_key);
        release_key(harmless_key);
        ASSERT_TRUE(observer.wait_for(WM_KEYUP, harmless_key, releases + 1));
    }

    InjectedInputObserver observer;
    LowLevelHooks hooks;
};

TEST_F(LowLevelHooksTest, ReportsEachKindOfInputOnTheWatchersOwnThread) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"key",
         [] {
             press_key(harmless_key);
             release_key(harmless_key);
         },
         {"key press", "key release"}},
        {"motion", [] { mouse_event(MOUSEEVENTF_MOVE, 0, 1, 0, 0); }, {"motion"}},
        {"wheel", [] { mouse_event(MOUSEEVENTF_WHEEL, 0, 0, WHEEL_DELTA, 0); }, {"vertical wheel"}},
        {"horizontal wheel",
         [] { mouse_event(MOUSEEVENTF_HWHEEL, 0, 0, WHEEL_DELTA, 0); },
         {"horizontal wheel"}},
        {"left button",
         [] {
             mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
             mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
         },
         {"button press", "button release"}},
        {"right button",
         [] {
             mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
             mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
         },
         {"button press", "button release"}},
        {"middle button",
         [] {
             mouse_event(MOUSEEVENTF_MIDDLEDOWN, 0, 0, 0, 0);
             mouse_event(MOUSEEVENTF_MIDDLEUP, 0, 0, 0, 0);
         },
         {"button press", "button release"}},
        {"side button",
         [] {
             mouse_event(MOUSEEVENTF_XDOWN, 0, 0, XBUTTON1, 0);
             mouse_event(MOUSEEVENTF_XUP, 0, 0, XBUTTON1, 0);
         },
         {"button press", "button release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDecider decider;
        auto watch = start(decider);
        ASSERT_TRUE(watch);
        c.inject();
        // The key that marks the end of the case is reported too.
        tap_key_and_settle();
        std::vector<std::string> expected = c.reports;
        expected.insert(expected.end(), {"key press", "key release"});
        EXPECT_THAT(decider.reports(), ElementsAreArray(expected));
        ASSERT_FALSE(decider.threads().empty());
        EXPECT_THAT(decider.threads(), Each(decider.threads().front()));
        EXPECT_NE(decider.threads().front(), GetCurrentThreadId());
        EXPECT_TRUE(ends_within_patience(std::move(watch)));
    }
}

TEST_F(LowLevelHooksTest, ASwallowedEventReachesNoLaterHookWhileThePassedOnesDo) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        UINT press;
        UINT release;
        DWORD key;
    };
    const Case cases[] = {
        {"key",
         [] {
             press_key(harmless_key);
             release_key(harmless_key);
         },
         WM_KEYDOWN, WM_KEYUP, harmless_key},
        {"left button",
         [] {
             mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
             mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
         },
         WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDecider decider([](const std::string& report) {
            return report == "key press" || report == "button press" ? InputVerdict::swallow
                                                                     : InputVerdict::pass;
        });
        auto watch = start(decider);
        ASSERT_TRUE(watch);
        const std::size_t presses = observer.count(c.press, c.key);
        const std::size_t releases = observer.count(c.release, c.key);

        c.inject();
        // The release comes after the press, so once it is seen the press has been decided.
        ASSERT_TRUE(observer.wait_for(c.release, c.key, releases + 1));
        EXPECT_EQ(observer.count(c.press, c.key), presses);
        EXPECT_TRUE(ends_within_patience(std::move(watch)));
    }
}

// Start waits until the thread listens, so a stop at once is never lost, and the thread removes its hooks.
TEST_F(LowLevelHooksTest, AStopRightAfterStartEndsTheWatcherAndRemovesItsHooks) {
    RecordingDecider decider;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto watch = start(decider);
        ASSERT_TRUE(watch);
        watch->request_stop();
        watch->request_stop();
        ASSERT_TRUE(ends_within_patience(std::move(watch)));
    }
    tap_key_and_settle();
    EXPECT_THAT(decider.reports(), IsEmpty());
}

// Once the stop is requested, from the decider's own call as the screen-off lock does, the decider hears of
// nothing more, and the watcher ends by itself without anyone waiting for it.
TEST_F(LowLevelHooksTest, AStopRequestedFromInsideTheDeciderEndsTheThreadAndSilencesTheDecider) {
    std::unique_ptr<InputWatch> watch;
    HANDLE hook_thread = nullptr;
    RecordingDecider decider([&](const std::string& report) {
        if (report != "key press")
            return InputVerdict::pass;
        hook_thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
        watch->request_stop();
        return InputVerdict::swallow;
    });
    watch = start(decider);
    ASSERT_TRUE(watch);

    press_key(harmless_key);
    ASSERT_TRUE(decider.wait_for_reports(1));
    ASSERT_NE(hook_thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(hook_thread, static_cast<DWORD>(patience.count())), WAIT_OBJECT_0);
    CloseHandle(hook_thread);

    // The key is let go only once the thread has ended: an event on its way to a hook thread that is ending
    // is answered by the system, which may then hand it to no later hook.
    const std::size_t releases = observer.count(WM_KEYUP, harmless_key);
    release_key(harmless_key);
    ASSERT_TRUE(observer.wait_for(WM_KEYUP, harmless_key, releases + 1));
    tap_key_and_settle();
    EXPECT_THAT(decider.reports(), ElementsAreArray({"key press"}));
    EXPECT_TRUE(ends_within_patience(std::move(watch)));
}

} // namespace
} // namespace velmora::testing
