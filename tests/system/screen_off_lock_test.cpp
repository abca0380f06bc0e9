#include "fakes/fake_clock.h"
#include "fakes/fake_detached_thread.h"
#include "fakes/fake_display.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_input_hooks.h"
#include "system/screen_off_lock.h"

#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A lock over fakes whose clock moves only when the test moves it.
class ScreenOffLockTest : public ::testing::Test {
protected:
    std::vector<std::string> changes() const { return events.payloads("screen-off-lock-changed"); }

    // Moves the clock to `elapsed` after the moment the lock was switched on.
    void at(std::chrono::milliseconds elapsed) { clock.set(switched_on_at + elapsed); }

    FakeClock clock{utc_instant(2025, 3, 1, 12)};
    const Instant switched_on_at = clock.now();
    FakeEventSink events;
    FakeDisplay display;
    FakeInputHooks hooks;
    FakeUserPresence presence;
    FakeThreadStarter threads;
    FakeSleeper sleeper;
    std::optional<ScreenOffLock> lock{
        std::in_place, ScreenOffPorts{clock, events, display, hooks, presence, threads, sleeper}};
};

TEST_F(ScreenOffLockTest, SwitchingOnTwiceAnnouncesOnceStartsOneWatcherAndDarkensAfter250Ms) {
    EXPECT_TRUE(lock->screen_off_lock_on());
    EXPECT_FALSE(lock->screen_off_lock_on());
    EXPECT_TRUE(lock->screen_off_lock_active());
    EXPECT_THAT(changes(), ElementsAre("true"));
    EXPECT_EQ(hooks.starts(), 1u);
    EXPECT_EQ(hooks.watches()[0].decider, &*lock);

    // The display goes dark only from the thread, after its wait.
    ASSERT_EQ(threads.pending(), 1u);
    EXPECT_EQ(display.turn_offs(), 0);
    threads.run_pending();
    EXPECT_THAT(sleeper.sleeps(), ElementsAre(250ms));
    EXPECT_EQ(display.turn_offs(), 1);
    EXPECT_EQ(display.turn_ons(), 0);
}

TEST_F(ScreenOffLockTest, TheDisplayOffThreadDoesNothingOnceTheLockIsOff) {
    ASSERT_TRUE(lock->screen_off_lock_on());
    // Switched off by the page while the thread waits.
    sleeper.on_sleep([this](std::chrono::milliseconds) { lock->screen_off_lock_off(); });
    threads.run_pending();
    EXPECT_FALSE(lock->screen_off_lock_active());
    EXPECT_EQ(display.turn_offs(), 0);

    // The thread may even wake after the lock itself is gone.
    sleeper.on_sleep(nullptr);
    ASSERT_TRUE(lock->screen_off_lock_on());
    lock.reset();
    threads.run_pending();
    EXPECT_EQ(display.turn_offs(), 0);
}

struct PressCase {
    const char* name;
    std::chrono::milliseconds elapsed;
    bool ends_lock;
};

// "More than 400 ms": 400 itself still passes.
const PressCase press_cases[] = {
    {"at once", 0ms, false},    {"at 399 ms", 399ms, false},   {"at 400 ms", 400ms, false},
    {"at 401 ms", 401ms, true}, {"a minute later", 60s, true},
};

TEST_F(ScreenOffLockTest, PressesInTheFirst400MsPassAndLaterOnesEndTheLockAndAreSwallowed) {
    struct Press {
        const char* name;
        InputVerdict (*press)(ScreenOffLock&);
    };
    const Press presses[] = {
        {"button", [](ScreenOffLock& l) { return l.on_pointer(PointerInput::button_press); }},
        {"key", [](ScreenOffLock& l) { return l.on_key(KeyInput::press); }},
    };
    for (const Press& press : presses) {
        for (const PressCase& c : press_cases) {
            SCOPED_TRACE(std::string(press.name) + " " + c.name);
            FakeEventSink seen;
            FakeInputHooks watchers;
            FakeClock time{switched_on_at};
            ScreenOffLock fresh(ScreenOffPorts{time, seen, display, watchers, presence, threads, sleeper});
            ASSERT_TRUE(fresh.screen_off_lock_on());
            time.set(switched_on_at + c.elapsed);

            EXPECT_EQ(press.press(fresh), c.ends_lock ? InputVerdict::swallow : InputVerdict::pass);
            EXPECT_EQ(fresh.screen_off_lock_active(), !c.ends_lock);
            const std::vector<std::string> announced =
                c.ends_lock ? std::vector<std::string>{"true", "false"} : std::vector<std::string>{"true"};
            EXPECT_EQ(seen.payloads("screen-off-lock-changed"), announced);
            EXPECT_EQ(watchers.watches()[0].stop_requested, c.ends_lock);
        }
    }
}

TEST_F(ScreenOffLockTest, ReleasesTheHorizontalWheelAndAnythingWhileOffAlwaysPass) {
    // While off, nothing is judged: not even a late press ends or starts anything.
    at(10s);
    EXPECT_EQ(lock->on_pointer(PointerInput::button_press), InputVerdict::pass);
    EXPECT_EQ(lock->on_key(KeyInput::press), InputVerdict::pass);
    EXPECT_EQ(lock->on_pointer(PointerInput::motion), InputVerdict::pass);
    EXPECT_EQ(lock->until_presses_swallowed(), std::nullopt);

    clock.set(switched_on_at);
    ASSERT_TRUE(lock->screen_off_lock_on());
    at(10s);
    for (PointerInput input : {PointerInput::button_release, PointerInput::horizontal_wheel})
        EXPECT_EQ(lock->on_pointer(input), InputVerdict::pass);
    EXPECT_EQ(lock->on_key(KeyInput::release), InputVerdict::pass);
    EXPECT_TRUE(lock->screen_off_lock_active());
    EXPECT_EQ(display.turn_offs(), 0) << "the horizontal wheel does not darken the display again";

    // The press that ends the lock is swallowed; its release that follows passes.
    EXPECT_EQ(lock->on_pointer(PointerInput::button_press), InputVerdict::swallow);
    EXPECT_EQ(lock->on_pointer(PointerInput::button_release), InputVerdict::pass);
    EXPECT_EQ(lock->on_key(KeyInput::press), InputVerdict::pass);
    EXPECT_THAT(changes(), ElementsAre("true", "false"));
}

TEST_F(ScreenOffLockTest, MotionAndTheVerticalWheelDarkenTheDisplayAgainAtMostEvery300Ms) {
    ASSERT_TRUE(lock->screen_off_lock_on());
    struct Step {
        std::chrono::milliseconds elapsed;
        PointerInput input;
        int turn_offs;
    };
    // Measured from the last re-off, which starts as the moment of switching on.
    const Step steps[] = {
        {0ms, PointerInput::motion, 0},
        {299ms, PointerInput::motion, 0},
        {300ms, PointerInput::motion, 1},
        {301ms, PointerInput::vertical_wheel, 1},
        {599ms, PointerInput::motion, 1},
        {600ms, PointerInput::vertical_wheel, 2},
        {899ms, PointerInput::motion, 2},
        {2000ms, PointerInput::horizontal_wheel, 2},
        {2000ms, PointerInput::motion, 3},
        {2000ms, PointerInput::motion, 3},
        {2299ms, PointerInput::vertical_wheel, 3},
        {2300ms, PointerInput::motion, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.elapsed.count());
        at(step.elapsed);
        EXPECT_EQ(lock->on_pointer(step.input), InputVerdict::pass);
        EXPECT_EQ(display.turn_offs(), step.turn_offs);
    }
    EXPECT_TRUE(lock->screen_off_lock_active()) << "movement never ends the lock";
    EXPECT_THAT(changes(), ElementsAre("true"));
}

TEST_F(ScreenOffLockTest, WatchersLearnWhenPressesStartToBeSwallowed) {
    ASSERT_TRUE(lock->screen_off_lock_on());
    const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> cases[] = {
        {0ms, 401ms}, {250ms, 151ms}, {400ms, 1ms}, {401ms, 0ms}, {1h, 0ms}};
    for (const auto& [elapsed, until] : cases) {
        SCOPED_TRACE(elapsed.count());
        at(elapsed);
        EXPECT_EQ(lock->until_presses_swallowed(), until);
    }
    ASSERT_TRUE(lock->screen_off_lock_off());
    EXPECT_EQ(lock->until_presses_swallowed(), std::nullopt);
}

// A clock set back counts as no time passed; a clock before 1970 reads as 1970.
TEST_F(ScreenOffLockTest, TimeIsWholeMillisecondsSince1970AndNeverNegative) {
    struct Case {
        const char* name;
        Instant switch_on;
        Instant press;
        bool ends_lock;
    };
    const Instant epoch = utc_instant(1970, 1, 1);
    const Case cases[] = {
        {"clock set back an hour", switched_on_at, switched_on_at - 1h, false},
        {"clock set back, then on by 401 ms", switched_on_at, switched_on_at - 1h + 401ms, false},
        {"switched on before 1970, pressed at 401 ms after", utc_instant(1969, 7, 20), epoch + 401ms, true},
        {"switched on before 1970, pressed at 400 ms after", utc_instant(1969, 7, 20), epoch + 400ms, false},
        {"fractions of a millisecond are dropped", switched_on_at + 900us, switched_on_at + 401ms, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEventSink seen;
        FakeInputHooks watchers;
        FakeClock time{c.switch_on};
        ScreenOffLock fresh(ScreenOffPorts{time, seen, display, watchers, presence, threads, sleeper});
        ASSERT_TRUE(fresh.screen_off_lock_on());
        time.set(c.press);
        EXPECT_EQ(fresh.on_key(KeyInput::press), c.ends_lock ? InputVerdict::swallow : InputVerdict::pass);
    }
}

// What the page sees at the moment of the event false: the display is already on, the pointer nudged and the
// watcher told to stop.
class SnapshotSink final : public EventSink {
public:
    SnapshotSink(const FakeDisplay& display, const FakeUserPresence& presence, const FakeInputHooks& hooks)
        : m_display(display), m_presence(presence), m_hooks(hooks) {}

    void emit(std::string_view, const Json& payload) override {
        if (payload == Json(false)) {
            turn_ons = m_display.turn_ons();
            presence_calls = m_presence.calls();
            const auto watches = m_hooks.watches();
            watcher_stopping = !watches.empty() && watches.back().stop_requested;
        }
        ++emitted;
    }

    int emitted = 0;
    int turn_ons = -1;
    std::vector<std::string> presence_calls;
    bool watcher_stopping = false;

private:
    const FakeDisplay& m_display;
    const FakeUserPresence& m_presence;
    const FakeInputHooks& m_hooks;
};

TEST_F(ScreenOffLockTest, SwitchingOffWakesTheDisplayNudgesThePointerStopsTheWatcherThenAnnounces) {
    SnapshotSink sink(display, presence, hooks);
    ScreenOffLock observed(ScreenOffPorts{clock, sink, display, hooks, presence, threads, sleeper});
    ASSERT_TRUE(observed.screen_off_lock_on());
    ASSERT_TRUE(observed.screen_off_lock_off());

    EXPECT_EQ(sink.emitted, 2);
    EXPECT_EQ(sink.turn_ons, 1);
    EXPECT_THAT(sink.presence_calls, ElementsAre("require_display()", "nudge_pointer()"));
    EXPECT_TRUE(sink.watcher_stopping);
    // Switched off from the test's thread, not from inside the watcher: the watcher has been waited for.
    EXPECT_TRUE(hooks.watches()[0].ended);
}

TEST_F(ScreenOffLockTest, SwitchingOffWhileOffDoesNothing) {
    EXPECT_FALSE(lock->screen_off_lock_off());
    ASSERT_TRUE(lock->screen_off_lock_on());
    ASSERT_TRUE(lock->screen_off_lock_off());
    EXPECT_FALSE(lock->screen_off_lock_off());

    EXPECT_THAT(changes(), ElementsAre("true", "false"));
    EXPECT_EQ(display.turn_ons(), 1);
    EXPECT_EQ(presence.calls().size(), 2u);
}

TEST_F(ScreenOffLockTest, ToggleAnswersTheNewStateAndAnnouncesEachChange) {
    EXPECT_EQ(lock->toggle().value(), true);
    EXPECT_EQ(lock->toggle().value(), false);
    EXPECT_EQ(lock->toggle().value(), true);
    EXPECT_THAT(changes(), ElementsAre("true", "false", "true"));
    EXPECT_EQ(hooks.starts(), 2u);
}

// Where the display cannot be switched off, the lock never switches on: no banner over a lit screen, no
// watcher, no event, and the callers get the reason.
TEST_F(ScreenOffLockTest, ADisplayThatCannotBeSwitchedOffKeepsTheLockOffWithTheReason) {
    display.make_unavailable("The compositor offers no way to switch the display off");
    EXPECT_FALSE(lock->screen_off_lock_on());
    for (Result<bool> refused : {lock->switch_on(), lock->toggle()}) {
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "The compositor offers no way to switch the display off");
    }
    EXPECT_FALSE(lock->screen_off_lock_active());
    EXPECT_THAT(changes(), IsEmpty());
    EXPECT_EQ(hooks.starts(), 0u);
    EXPECT_EQ(display.turn_offs(), 0);

    display.make_unavailable(std::nullopt);
    EXPECT_EQ(lock->switch_on().value(), true);
    EXPECT_EQ(lock->switch_on().value(), true); // already on: still on, no second event
    EXPECT_THAT(changes(), ElementsAre("true"));
}

TEST_F(ScreenOffLockTest, EveryWatcherOfAnEarlierActivationHasEndedBeforeTheNextStarts) {
    // Ended by the page, from a thread other than the watcher's.
    ASSERT_TRUE(lock->screen_off_lock_on());
    ASSERT_TRUE(lock->screen_off_lock_off());
    // Ended by a key press, from inside the watcher's decision (here on the test's thread): the watcher is
    // told to stop but cannot be waited for from there.
    ASSERT_TRUE(lock->screen_off_lock_on());
    at(401ms);
    ASSERT_EQ(lock->on_key(KeyInput::press), InputVerdict::swallow);
    EXPECT_TRUE(hooks.watches()[1].stop_requested);
    EXPECT_FALSE(hooks.watches()[1].ended);

    ASSERT_TRUE(lock->screen_off_lock_on());
    auto watches = hooks.watches();
    ASSERT_EQ(watches.size(), 3u);
    EXPECT_EQ(watches[1].ended_before_start, 1u);
    EXPECT_EQ(watches[2].ended_before_start, 2u);
    EXPECT_FALSE(watches[2].stop_requested);

    // The lock's end switches it off and waits for every watcher.
    lock.reset();
    for (const auto& watch : hooks.watches()) {
        EXPECT_TRUE(watch.stop_requested);
        EXPECT_TRUE(watch.ended);
        EXPECT_FALSE(watch.ended_on_own_thread);
    }
    EXPECT_THAT(changes(), ElementsAre("true", "false", "true", "false", "true", "false"));
}

// A real watcher thread: the key press that ends the lock arrives on it, and the switch-off it causes must
// neither wait for that thread nor end it from within.
TEST_F(ScreenOffLockTest, AKeyPressOnTheWatchersOwnThreadEndsTheLock) {
    std::promise<void> press_now;
    std::promise<InputVerdict> verdict;
    hooks.run_on_thread([&, go = press_now.get_future().share()](InputDecider& decider) {
        go.wait();
        verdict.set_value(decider.on_key(KeyInput::press));
    });
    ASSERT_TRUE(lock->screen_off_lock_on());
    at(401ms);
    press_now.set_value();

    EXPECT_EQ(verdict.get_future().get(), InputVerdict::swallow);
    EXPECT_FALSE(lock->screen_off_lock_active());
    EXPECT_THAT(changes(), ElementsAre("true", "false"));
    EXPECT_TRUE(hooks.watches()[0].stop_requested);

    lock.reset();
    EXPECT_TRUE(hooks.watches()[0].ended);
    EXPECT_FALSE(hooks.watches()[0].ended_on_own_thread);
}

TEST_F(ScreenOffLockTest, OfConcurrentRequestsExactlyOneSwitches) {
    for (int round = 0; round < 50; ++round) {
        for (bool on : {true, false}) {
            std::promise<void> go;
            auto start = go.get_future().share();
            std::vector<std::future<bool>> outcomes;
            for (int caller = 0; caller < 3; ++caller)
                outcomes.push_back(std::async(std::launch::async, [&, start] {
                    start.wait();
                    return on ? lock->screen_off_lock_on() : lock->screen_off_lock_off();
                }));
            go.set_value();
            int switched = 0;
            for (auto& outcome : outcomes)
                switched += outcome.get() ? 1 : 0;
            ASSERT_EQ(switched, 1) << "round " << round << (on ? " on" : " off");
        }
    }
    const auto seen = changes();
    ASSERT_EQ(seen.size(), 100u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], i % 2 == 0 ? "true" : "false") << i;
    EXPECT_EQ(hooks.starts(), 50u);
}

TEST_F(ScreenOffLockTest, WithoutAWatcherOrAThreadTheLockStillWorks) {
    hooks.fail_with("The X server does not support XInput");
    threads.fail_with("Could not start a thread: resources exhausted");

    ASSERT_TRUE(lock->screen_off_lock_on());
    EXPECT_TRUE(lock->screen_off_lock_active());
    EXPECT_THAT(changes(), ElementsAre("true"));
    EXPECT_EQ(display.turn_offs(), 1) << "without the thread the display goes dark at once";

    // Only the commands and the tray can end it now.
    ASSERT_TRUE(lock->screen_off_lock_off());
    EXPECT_THAT(changes(), ElementsAre("true", "false"));
    EXPECT_EQ(display.turn_ons(), 1);

    hooks.fail_with(std::nullopt);
    threads.fail_with(std::nullopt);
    ASSERT_TRUE(lock->screen_off_lock_on());
    EXPECT_EQ(hooks.starts(), 1u);
}

} // namespace
} // namespace velmora::testing
