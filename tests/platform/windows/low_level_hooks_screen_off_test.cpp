// The screen-off lock with the real hook thread and the real presence signals; the clock, the display, the
// events and the 250 ms display-off thread are stand-ins, so the lock's moments are set by the test and the
// monitor is never touched.

#include "fakes/fake_clock.h"
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_display.h"
#include "fakes/fake_event_sink.h"
#include "platform/windows/injected_input.h"
#include "platform/windows/low_level_hooks.h"
#include "platform/windows/user_presence.h"
#include "system/screen_off_lock.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Passes every decision on to the lock, counting them, and keeps a handle to the thread they come on, so the
// test can tell when that thread has ended.
class ThreadTrackingDecider final : public InputDecider {
public:
    explicit ThreadTrackingDecider(InputDecider& lock) : m_lock_decider(lock) {}

    ~ThreadTrackingDecider() override {
        if (m_thread != nullptr)
            CloseHandle(m_thread);
    }

    ThreadTrackingDecider(const ThreadTrackingDecider&) = delete;
    ThreadTrackingDecider& operator=(const ThreadTrackingDecider&) = delete;

    InputVerdict on_pointer(PointerInput input) override {
        track();
        return m_lock_decider.on_pointer(input);
    }

    InputVerdict on_key(KeyInput input) override {
        track();
        return m_lock_decider.on_key(input);
    }

    std::optional<std::chrono::milliseconds> until_presses_swallowed() const override {
        return m_lock_decider.until_presses_swallowed();
    }

    int decisions() const { return m_decisions.load(); }

    // True once the thread the decisions came on has ended.
    bool wait_for_thread_end() {
        HANDLE thread = nullptr;
        {
            std::lock_guard guard(m_guard);
            thread = m_thread;
        }
        return thread != nullptr &&
               WaitForSingleObject(thread, static_cast<DWORD>(patience.count())) == WAIT_OBJECT_0;
    }

private:
    void track() {
        ++m_decisions;
        std::lock_guard guard(m_guard);
        if (m_thread == nullptr)
            m_thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    }

    InputDecider& m_lock_decider;
    std::atomic<int> m_decisions{0};
    std::mutex m_guard;
    HANDLE m_thread = nullptr;
};

// The real hooks, started with a tracking decider in front of the lock.
class TrackedHooks final : public InputHooks {
public:
    Result<std::unique_ptr<InputWatch>> start(InputDecider& decider) override {
        m_tracker = std::make_unique<ThreadTrackingDecider>(decider);
        return m_hooks.start(*m_tracker);
    }

    ThreadTrackingDecider& tracker() { return *m_tracker; }

private:
    LowLevelHooks m_hooks;
    std::unique_ptr<ThreadTrackingDecider> m_tracker;
};

struct Press {
    const char* name;
    std::function<void()> press;
    std::function<void()> release;
    UINT press_message;
    UINT release_message;
    DWORD key;
};

const Press presses[] = {
    {"key", [] { press_key(harmless_key); }, [] { release_key(harmless_key); }, WM_KEYDOWN, WM_KEYUP,
     harmless_key},
    {"left click", [] { mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0); },
     [] { mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0); }, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
    {"right click", [] { mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0); },
     [] { mouse_event(MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0); }, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
};

class ScreenOffLockOverLowLevelHooks : public ::testing::TestWithParam<Press> {
protected:
    void SetUp() override { ASSERT_TRUE(observer.hooked()); }

    // Presses and lets go, and waits until the observer has seen the release, by which time the press has
    // been through every hook. True when the press itself reached the observer.
    bool press_reaches_observer(const Press& input) {
        const std::size_t pressed = observer.count(input.press_message, input.key);
        const std::size_t released = observer.count(input.release_message, input.key);
        input.press();
        input.release();
        EXPECT_TRUE(observer.wait_for(input.release_message, input.key, released + 1));
        return observer.count(input.press_message, input.key) > pressed;
    }

    void at(std::chrono::milliseconds elapsed) { clock.set(switched_on_at + elapsed); }

    InjectedInputObserver observer;
    FakeClock clock{utc_instant(2025, 3, 1, 12)};
    const Instant switched_on_at = clock.now();
    FakeEventSink events;
    FakeDisplay display;
    TrackedHooks hooks;
    Win32UserPresence presence;
    FakeThreadStarter threads;
    FakeSleeper sleeper;
    ScreenOffLock lock{ScreenOffPorts{clock, events, display, hooks, presence, threads, sleeper}};
};

TEST_P(ScreenOffLockOverLowLevelHooks, APressAfterTheGraceEndsTheLockIsSwallowedAndTheHookThreadEnds) {
    const Press& input = GetParam();
    ASSERT_TRUE(lock.screen_off_lock_on());

    // Within the first 400 ms a press reaches the application and the lock stays on.
    at(400ms);
    EXPECT_TRUE(press_reaches_observer(input));
    EXPECT_TRUE(lock.screen_off_lock_active());

    // Later it ends the lock, and the hook thread, which switched the lock off itself, ends and takes its
    // hooks with it.
    at(401ms);
    const std::size_t pressed = observer.count(input.press_message, input.key);
    input.press();
    EXPECT_TRUE(hooks.tracker().wait_for_thread_end());
    EXPECT_FALSE(lock.screen_off_lock_active());
    EXPECT_THAT(events.payloads("screen-off-lock-changed"), ElementsAre("true", "false"));
    EXPECT_EQ(display.turn_ons(), 1);

    // The release is let go only now: an event that is on its way to a hook thread while the thread ends is
    // answered by the system, which may then hand it to no later hook. Once the release has come through,
    // so has the press, if it was passed on at all: it was not.
    const int decisions = hooks.tracker().decisions();
    const std::size_t released = observer.count(input.release_message, input.key);
    input.release();
    ASSERT_TRUE(observer.wait_for(input.release_message, input.key, released + 1));
    EXPECT_EQ(observer.count(input.press_message, input.key), pressed);
    EXPECT_TRUE(press_reaches_observer(input));
    EXPECT_EQ(hooks.tracker().decisions(), decisions);
}

// Switched off from another thread (the page's command), the lock stops its hook thread as well.
TEST_P(ScreenOffLockOverLowLevelHooks, ASwitchOffFromAnotherThreadEndsTheHookThread) {
    const Press& input = GetParam();
    ASSERT_TRUE(lock.screen_off_lock_on());
    at(100ms);
    EXPECT_TRUE(press_reaches_observer(input));

    ASSERT_TRUE(lock.screen_off_lock_off());
    EXPECT_TRUE(hooks.tracker().wait_for_thread_end());
    at(1s);
    const int decisions = hooks.tracker().decisions();
    EXPECT_TRUE(press_reaches_observer(input));
    EXPECT_EQ(hooks.tracker().decisions(), decisions);
}

std::string press_name(const ::testing::TestParamInfo<Press>& param) {
    std::string name = param.param.name;
    for (char& c : name) {
        if (c == ' ')
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Presses, ScreenOffLockOverLowLevelHooks, ::testing::ValuesIn(presses), press_name);

} // namespace
} // namespace velmora::testing
