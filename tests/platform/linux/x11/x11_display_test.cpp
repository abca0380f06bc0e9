#include "platform/linux/x11/own_xvfb.h"
#include "platform/linux/x11/x11_display.h"

#include <chrono>
#include <csignal>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

using testing::OwnXvfb;

TEST(X11Display, AServerThatCannotBeReachedIsAnError) {
    X11Display display(std::string(":59999"));
    for (Status status : {display.check_available(), display.turn_off(), display.turn_on()}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "Cannot open the X display \":59999\"");
    }
}

TEST(X11Display, AServerWithoutDpmsIsAnErrorFromAnyThread) {
    OwnXvfb xvfb;
    if (!xvfb.name())
        GTEST_SKIP() << "Xvfb could not be started";
    X11Display display(xvfb.name());

    std::vector<Status> outcomes(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back(
            [&, i] { outcomes[i] = i % 2 == 0 ? display.turn_off() : display.check_available(); });
    for (auto& thread : threads)
        thread.join();

    for (const Status& status : outcomes) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "The X server does not support DPMS");
    }
}

// A server with DPMS as Xorg behaves: disabling DPMS forces the monitor on, forcing a level needs DPMS
// enabled, and input wakes the monitor.
struct FakeDpmsServer {
    DpmsInfo state;
    std::vector<std::string> requests;
    // Held by every request, so that a watcher thread and the test can share the server.
    std::mutex mutex;
};

class FakeDpmsConnection final : public DpmsConnection {
public:
    explicit FakeDpmsConnection(FakeDpmsServer& server) : m_server(server) {}
    Result<DpmsInfo> info() override {
        std::lock_guard lock(m_server.mutex);
        return m_server.state;
    }
    void enable() override {
        record("enable");
        std::lock_guard lock(m_server.mutex);
        m_server.state.enabled = true;
    }
    void disable() override {
        record("disable");
        std::lock_guard lock(m_server.mutex);
        m_server.state.enabled = false;
        m_server.state.on = true;
    }
    void set_timeouts(const DpmsTimeouts& timeouts) override {
        record("timeouts " + std::to_string(timeouts.standby) + "/" + std::to_string(timeouts.suspend) + "/" +
               std::to_string(timeouts.off));
        std::lock_guard lock(m_server.mutex);
        m_server.state.timeouts = timeouts;
    }
    void force_off() override {
        record("off");
        std::lock_guard lock(m_server.mutex);
        if (m_server.state.enabled)
            m_server.state.on = false;
    }
    void force_on() override {
        record("on");
        std::lock_guard lock(m_server.mutex);
        m_server.state.on = true;
    }
    void sync() override {}

private:
    void record(std::string request) {
        std::lock_guard lock(m_server.mutex);
        m_server.requests.push_back(std::move(request));
    }
    FakeDpmsServer& m_server;
};

DpmsOpener opener_of(FakeDpmsServer& server) {
    return [&server]() -> Result<std::unique_ptr<DpmsConnection>> {
        return std::unique_ptr<DpmsConnection>(std::make_unique<FakeDpmsConnection>(server));
    };
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(X11DisplayDpms, EnabledDpmsIsOnlyForcedAndLeftAsTheUserHadIt) {
    FakeDpmsServer server{{true, true, {120, 300, 600}}, {}, {}};
    X11Display display(opener_of(server), false);
    ASSERT_TRUE(display.turn_off().ok());
    EXPECT_FALSE(server.state.on);
    ASSERT_TRUE(display.turn_on().ok());
    EXPECT_EQ(server.requests, (std::vector<std::string>{"off", "on"}));
    EXPECT_TRUE(server.state.enabled);
    EXPECT_EQ(server.state.timeouts, (DpmsTimeouts{120, 300, 600}));
    EXPECT_TRUE(display.restore_if_awake(Clock::now()));
}

// The user had switched blanking off. The display-off action enables DPMS to force the level, with every
// timeout at 0 so that the server still never blanks on its own; the user's setting comes back only once the
// monitor is on again (disabling DPMS would wake it) and has stayed on for a while (Smart Screen Off
// switches it off again after a move of the pointer).
TEST(X11DisplayDpms, DisabledDpmsComesBackOnceTheMonitorIsOnAgainWithoutWakingIt) {
    FakeDpmsServer server{{false, true, {600, 600, 600}}, {}, {}};
    X11Display display(opener_of(server), false);
    ASSERT_TRUE(display.turn_off_until_input().ok());
    EXPECT_EQ(server.requests, (std::vector<std::string>{"timeouts 0/0/0", "enable", "off"}));
    EXPECT_FALSE(server.state.on);

    const Clock::time_point start = Clock::now();
    for (auto later : {0s, 10s, 3600s}) // the monitor stays off: nothing is touched
        EXPECT_FALSE(display.restore_if_awake(start + later));
    EXPECT_EQ(server.requests.size(), 3u);

    server.state.on = true; // the user's input wakes it
    EXPECT_FALSE(display.restore_if_awake(start + 4000s));
    EXPECT_FALSE(display.restore_if_awake(start + 4000s + 1500ms));
    server.state.on = false; // switched off again (a re-off): the wait starts over
    EXPECT_FALSE(display.restore_if_awake(start + 4002s));
    server.state.on = true;
    EXPECT_FALSE(display.restore_if_awake(start + 4003s));
    EXPECT_FALSE(display.restore_if_awake(start + 4004s));
    EXPECT_EQ(server.requests.size(), 3u);
    EXPECT_TRUE(display.restore_if_awake(start + 4005s));
    EXPECT_EQ(server.requests, (std::vector<std::string>{"timeouts 0/0/0", "enable", "off", "disable",
                                                         "timeouts 600/600/600"}));
    EXPECT_FALSE(server.state.enabled);
    EXPECT_TRUE(display.restore_if_awake(start + 4006s));
}

// Smart Screen Off forces the monitor off again and again and on at its end: the user's setting is saved
// once and restored by the end.
TEST(X11DisplayDpms, TurningOnRestoresTheDisabledSettingSavedAtTheFirstTurnOff) {
    FakeDpmsServer server{{false, true, {0, 0, 900}}, {}, {}};
    X11Display display(opener_of(server), false);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(display.turn_off().ok());
    ASSERT_TRUE(display.turn_on().ok());
    EXPECT_FALSE(server.state.enabled);
    EXPECT_TRUE(server.state.on);
    EXPECT_EQ(server.state.timeouts, (DpmsTimeouts{0, 0, 900}));
    EXPECT_TRUE(display.restore_if_awake(Clock::now()));

    // While Smart Screen Off holds the display, the watcher leaves it alone even with the monitor on.
    ASSERT_TRUE(display.turn_off().ok());
    server.state.on = true;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(display.restore_if_awake(start));
    EXPECT_TRUE(display.restore_if_awake(start + 10s));
    EXPECT_TRUE(server.state.enabled);
    ASSERT_TRUE(display.turn_on().ok());
    EXPECT_FALSE(server.state.enabled);

    // Someone disabled DPMS meanwhile: that is the setting now, and nothing is restored over it.
    ASSERT_TRUE(display.turn_off_until_input().ok());
    server.state.enabled = false;
    server.requests.clear();
    EXPECT_TRUE(display.restore_if_awake(Clock::now()));
    EXPECT_TRUE(server.requests.empty());
}

TEST(X11DisplayDpms, TheWatcherRestoresOnItsOwn) {
    FakeDpmsServer server{{false, true, {600, 600, 600}}, {}, {}};
    X11Display display(opener_of(server), true);
    ASSERT_TRUE(display.turn_off_until_input().ok());
    {
        std::lock_guard lock(server.mutex);
        server.state.on = true; // woken by input
    }
    const Clock::time_point deadline = Clock::now() + 30s;
    for (;;) {
        {
            std::lock_guard lock(server.mutex);
            if (!server.state.enabled)
                break;
        }
        ASSERT_LT(Clock::now(), deadline) << "the setting never came back";
        std::this_thread::sleep_for(50ms);
    }
    std::lock_guard lock(server.mutex);
    EXPECT_EQ(server.state.timeouts, (DpmsTimeouts{600, 600, 600}));
}

} // namespace
} // namespace velmora
