#include "platform/linux/x11/own_xvfb.h"
#include "platform/linux/x11/xinput_watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Xlib comes last: its macros (Status, None, Bool, True, False) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Long enough that only a fault makes a wait run out; no test depends on how fast anything is.
constexpr auto patience = 20s;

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

// Writes down what the watcher reports, and tells it when presses are swallowed from a list of answers (the
// last one repeats).
class RecordingDecider final : public InputDecider {
public:
    explicit RecordingDecider(std::vector<std::optional<std::chrono::milliseconds>> answers)
        : m_answers(answers.begin(), answers.end()) {}

    InputVerdict on_pointer(PointerInput input) override {
        record(pointer_name(input));
        return InputVerdict::pass;
    }

    InputVerdict on_key(KeyInput) override {
        record("key press");
        std::function<void()> hook;
        {
            std::lock_guard guard(m_lock);
            hook = m_on_key;
        }
        if (hook)
            hook();
        return InputVerdict::pass;
    }

    std::optional<std::chrono::milliseconds> until_presses_swallowed() const override {
        std::lock_guard guard(m_lock);
        auto answer = m_answers.front();
        if (m_answers.size() > 1)
            m_answers.pop_front();
        return answer;
    }

    // Runs on the watcher's thread at every key press, after it is recorded.
    void on_key_press(std::function<void()> hook) {
        std::lock_guard guard(m_lock);
        m_on_key = std::move(hook);
    }

    // Waits until `report` has been seen and returns everything seen so far.
    std::vector<std::string> wait_for(const std::string& report) {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, patience,
                           [&] { return std::find(m_seen.begin(), m_seen.end(), report) != m_seen.end(); });
        return m_seen;
    }

    std::vector<std::string> seen() const {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    void record(std::string report) {
        {
            std::lock_guard guard(m_lock);
            m_seen.push_back(std::move(report));
        }
        m_changed.notify_all();
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_seen;
    mutable std::deque<std::optional<std::chrono::milliseconds>> m_answers;
    std::function<void()> m_on_key;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A server of the test's own with one window that stands for the application under the pointer: it has the
// keyboard focus and the pointer, and writes down the presses that reach it. The test's connection also
// injects input through XTEST, as a person would type and click.
class XInputWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_xvfb.name())
            GTEST_SKIP() << "Xvfb could not be started";
        m_display.reset(XOpenDisplay(m_xvfb.name()->c_str()));
        ASSERT_TRUE(m_display);
        Display* display = m_display.get();
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
        XSelectInput(display, m_window, ButtonPressMask | KeyPressMask);
        XMapWindow(display, m_window);
        XSync(display, False);
        XSetInputFocus(display, m_window, RevertToParent, CurrentTime);
        XTestFakeMotionEvent(display, -1, 50, 50, CurrentTime);
        XSync(display, False);
        m_key = XKeysymToKeycode(display, XK_a);
        ASSERT_NE(m_key, 0);
        drain_window();
    }

    std::unique_ptr<InputWatch> start(InputDecider& decider) {
        XInputWatcher watcher(*m_xvfb.name());
        auto watch = watcher.start(decider);
        EXPECT_TRUE(watch.ok()) << (watch.ok() ? "" : watch.error());
        return watch.ok() ? std::move(watch).value() : nullptr;
    }

    void move_pointer() { XTestFakeRelativeMotionEvent(m_display.get(), 3, 2, CurrentTime); }
    void click(unsigned button) {
        XTestFakeButtonEvent(m_display.get(), button, True, CurrentTime);
        XTestFakeButtonEvent(m_display.get(), button, False, CurrentTime);
    }
    void type_key() {
        XTestFakeKeyEvent(m_display.get(), m_key, True, CurrentTime);
        XTestFakeKeyEvent(m_display.get(), m_key, False, CurrentTime);
    }

    // The presses that reached the window since the last call, as "button <n>" and "key".
    std::vector<std::string> drain_window() {
        Display* display = m_display.get();
        XSync(display, False);
        std::vector<std::string> received;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ButtonPress)
                received.push_back("button " + std::to_string(event.xbutton.button));
            else if (event.type == KeyPress && event.xkey.keycode == m_key)
                received.push_back("key");
        }
        return received;
    }

    // Whether another client holds the pointer and the keyboard. Asked by trying to grab them: a grab that
    // succeeds is given back at once.
    bool devices_grabbed_elsewhere() {
        Display* display = m_display.get();
        const Window root = DefaultRootWindow(display);
        const int keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        const int pointer = XGrabPointer(display, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                         0, 0, CurrentTime);
        if (keyboard == GrabSuccess)
            XUngrabKeyboard(display, CurrentTime);
        if (pointer == GrabSuccess)
            XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return keyboard == AlreadyGrabbed && pointer == AlreadyGrabbed;
    }

    bool wait_until_grabbed_elsewhere(bool grabbed) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (devices_grabbed_elsewhere() != grabbed) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    OwnXvfb m_xvfb;
    std::unique_ptr<Display, DisplayCloser> m_display;
    Window m_window = 0;
    KeyCode m_key = 0;
};

TEST(XInputWatcher, WithoutADisplayNoWatcherStarts) {
    XInputWatcher watcher(":4093");
    RecordingDecider decider({std::nullopt});
    auto watch = watcher.start(decider);
    ASSERT_FALSE(watch.ok());
    EXPECT_EQ(watch.error(), "Cannot open the X display \":4093\"");
}

TEST_F(XInputWatcherTest, ReportsEachKindOfInputAndHoldsNothingBackBeforePressesAreSwallowed) {
    RecordingDecider decider({1h});
    auto watch = start(decider);
    ASSERT_TRUE(watch);

    move_pointer();
    click(4);
    click(5);
    click(6);
    click(7);
    click(1);
    click(3);
    type_key();
    XSync(m_display.get(), False);

    EXPECT_THAT(decider.wait_for("key press"),
                ElementsAre("motion", "vertical wheel", "vertical wheel", "horizontal wheel",
                            "horizontal wheel", "button press", "button press", "key press"));
    EXPECT_THAT(drain_window(),
                ElementsAre("button 4", "button 5", "button 6", "button 7", "button 1", "button 3", "key"));
    EXPECT_FALSE(devices_grabbed_elsewhere());
}

TEST_F(XInputWatcherTest, OnceDuePressesAreReportedButReachNoWindowUntilTheWatcherEnds) {
    // The first answer makes the watcher wait and ask again.
    RecordingDecider decider({30ms, 0ms});
    auto watch = start(decider);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(wait_until_grabbed_elsewhere(true));

    move_pointer();
    click(1);
    type_key();
    XSync(m_display.get(), False);
    EXPECT_THAT(decider.wait_for("key press"), ElementsAre("motion", "button press", "key press"));
    EXPECT_THAT(drain_window(), IsEmpty());

    watch.reset();
    EXPECT_FALSE(devices_grabbed_elsewhere()) << "the grabs end with the watcher";
    type_key();
    EXPECT_THAT(drain_window(), ElementsAre("key"));
}

// What the screen-off lock does when a press ends it: the stop is requested from inside the decision, on the
// watcher's own thread. The watcher then lets the devices go and reports nothing more, before anyone waits
// for it.
TEST_F(XInputWatcherTest, AStopRequestedFromInsideADecisionEndsTheWatcher) {
    RecordingDecider decider({0ms});
    auto watch = start(decider);
    ASSERT_TRUE(watch);
    InputWatch* running = watch.get();
    decider.on_key_press([running] { running->request_stop(); });
    ASSERT_TRUE(wait_until_grabbed_elsewhere(true));

    type_key();
    XSync(m_display.get(), False);
    EXPECT_THAT(decider.wait_for("key press"), ElementsAre("key press"));
    EXPECT_TRUE(wait_until_grabbed_elsewhere(false));
    EXPECT_THAT(drain_window(), IsEmpty()) << "the ending press itself was kept from the window";

    move_pointer();
    click(1);
    XSync(m_display.get(), False);
    EXPECT_THAT(drain_window(), ElementsAre("button 1"));
    watch.reset();
    EXPECT_THAT(decider.seen(), ElementsAre("key press"));
}

} // namespace
} // namespace velmora::testing
