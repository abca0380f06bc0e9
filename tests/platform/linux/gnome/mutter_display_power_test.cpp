#include "platform/linux/gnome/main_context.h"
#include "platform/linux/gnome/mutter_display_power.h"
#include "platform/linux/gnome/mutter_virtual_monitors.h"
#include "platform/linux/gnome/stand_in_mutter.h"

#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::uint32_t first_watch = StandInIdleMonitor::first_watch_id;

// Both of mutter's services on the private bus, the display under test made on the test's own main context
// (as the program makes it on its GTK main thread), and a probe that sees every WatchFired the display sees.
class MutterDisplayPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_bus = PrivateBus::get();
        if (m_bus == nullptr)
            GTEST_SKIP() << "no dbus-daemon to stand in for the session bus";
        m_idle_monitor.emplace(*m_bus);
        ASSERT_TRUE(m_idle_monitor->service().ok()) << m_idle_monitor->service().error();
        m_display_config.emplace(*m_bus);
        ASSERT_TRUE(m_display_config->service().ok()) << m_display_config->service().error();
        m_connection = m_bus->connect();
        ASSERT_NE(m_connection, nullptr);
        m_display = std::make_unique<MutterDisplayPower>(m_connection);
        // Subscribed after the display, on the same connection and context: GDBus queues a signal's
        // deliveries in the order of subscription, so once the probe has seen a signal the display has
        // handled it.
        m_probe = g_dbus_connection_signal_subscribe(
            m_connection, "org.gnome.Mutter.IdleMonitor", "org.gnome.Mutter.IdleMonitor", "WatchFired",
            nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               gpointer seen) { ++*static_cast<int*>(seen); },
            &m_signals_seen, nullptr);
    }

    void TearDown() override {
        if (m_probe != 0)
            g_dbus_connection_signal_unsubscribe(m_connection, m_probe);
        m_display.reset();
        if (m_connection != nullptr)
            g_object_unref(m_connection);
    }

    // Emits WatchFired(id) and waits until the display has handled it.
    void fire_and_settle(std::uint32_t id) {
        const int seen = m_signals_seen;
        ASSERT_TRUE(m_idle_monitor->fire(id));
        ASSERT_TRUE(m_context.iterate_until([&] { return m_signals_seen > seen; }));
    }

    bool wait_for_modes(const std::vector<std::int32_t>& modes) {
        return m_context.iterate_until([&] { return m_display_config->modes_set() == modes; });
    }

    // Removal is sent without waiting for an answer, so it reaches the stand-in some time after the call.
    bool wait_for_removal_of(std::uint32_t id) {
        return m_context.iterate_until([&] {
            const std::vector<RecordedCall> removals = m_idle_monitor->calls("RemoveWatch");
            return std::find(removals.begin(), removals.end(), RecordedCall{"RemoveWatch", id}) !=
                   removals.end();
        });
    }

    OwnMainContext m_context;
    PrivateBus* m_bus = nullptr;
    std::optional<StandInIdleMonitor> m_idle_monitor;
    std::optional<StandInDisplayConfig> m_display_config;
    GDBusConnection* m_connection = nullptr;
    std::unique_ptr<MutterDisplayPower> m_display;
    guint m_probe = 0;
    int m_signals_seen = 0;
};

TEST_F(MutterDisplayPowerTest, TurnOffAndTurnOnSetPowerSaveModeThreeAndZero) {
    ASSERT_TRUE(m_display->turn_off().ok());
    EXPECT_EQ(m_display_config->mode(), 3);
    ASSERT_TRUE(m_display->turn_on().ok());
    EXPECT_THAT(m_display_config->modes_set(), ElementsAre(3, 0));
    EXPECT_THAT(m_idle_monitor->calls(), IsEmpty()) << "only the one-shot action watches for input";
}

TEST_F(MutterDisplayPowerTest, ARefusedModeChangeIsAnErrorWithTheCompositorsText) {
    m_display_config->refuse_set(true);
    for (const std::function<Status()>& operation : std::vector<std::function<Status()>>{
             [&] { return m_display->turn_off(); }, [&] { return m_display->turn_on(); },
             [&] { return m_display->turn_off_until_input(); }}) {
        Status status = operation();
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error(), HasSubstr("Refused"));
    }
    EXPECT_THAT(m_idle_monitor->calls("AddUserActiveWatch"), IsEmpty())
        << "no watch may wake a display that was never switched off";
}

TEST_F(MutterDisplayPowerTest, CheckAvailableNeedsAReadablePowerSaveModeOtherThanUnsupported) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool available;
        const char* error_part;
    };
    const std::vector<Case> cases{
        {"on", [&] { m_display_config->set_mode(0); }, true, ""},
        {"already off", [&] { m_display_config->set_mode(3); }, true, ""},
        {"unsupported", [&] { m_display_config->set_mode(-1); }, false, "cannot switch"},
        {"error reply",
         [&] {
             m_display_config->set_mode(0);
             m_display_config->refuse_get(true);
         },
         false, "Refused"},
        {"no display configuration on the bus", [&] { m_display_config.reset(); }, false,
         "org.gnome.Mutter.DisplayConfig"},
    };
    for (const Case& c : cases) {
        c.arrange();
        Status status = m_display->check_available();
        EXPECT_EQ(status.ok(), c.available) << c.name << ": " << status.error();
        if (!c.available) {
            EXPECT_THAT(status.error(), HasSubstr(c.error_part)) << c.name;
        }
    }
    EXPECT_THAT(m_display_config.has_value() ? m_display_config->modes_set() : std::vector<std::int32_t>{},
                IsEmpty())
        << "checking must not switch anything";
}

TEST_F(MutterDisplayPowerTest, TheOneShotOffWakesOnItsOwnWatchOnlyAndRemovesIt) {
    ASSERT_TRUE(m_display->turn_off_until_input().ok());
    EXPECT_THAT(m_display_config->modes_set(), ElementsAre(3));
    ASSERT_THAT(m_idle_monitor->calls("AddUserActiveWatch"),
                ElementsAre(RecordedCall{"AddUserActiveWatch", first_watch}));

    // Another client's watch firing is not the user's input for this one.
    fire_and_settle(first_watch + 100);
    EXPECT_THAT(m_display_config->modes_set(), ElementsAre(3));
    EXPECT_THAT(m_idle_monitor->calls("RemoveWatch"), IsEmpty());

    fire_and_settle(first_watch);
    EXPECT_TRUE(wait_for_modes({3, 0}));
    EXPECT_TRUE(wait_for_removal_of(first_watch));

    // Fired once means done: a repeated signal changes nothing.
    fire_and_settle(first_watch);
    EXPECT_THAT(m_display_config->modes_set(), ElementsAre(3, 0));
    EXPECT_THAT(m_idle_monitor->calls("RemoveWatch"), ElementsAre(RecordedCall{"RemoveWatch", first_watch}));
}

TEST_F(MutterDisplayPowerTest, ALaterTurnOnOrTurnOffCancelsThePendingWatch) {
    struct Case {
        const char* name;
        std::function<Status()> operation;
        std::int32_t mode;
    };
    std::uint32_t watch = first_watch;
    std::vector<std::int32_t> modes;
    for (const Case& c : {Case{"turn_on", [&] { return m_display->turn_on(); }, 0},
                          Case{"turn_off", [&] { return m_display->turn_off(); }, 3}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_display->turn_off_until_input().ok());
        ASSERT_TRUE(c.operation().ok());
        modes.insert(modes.end(), {3, c.mode});
        EXPECT_TRUE(wait_for_removal_of(watch));
        // The watch's signal may still be on its way when the operation comes; it must not undo it.
        fire_and_settle(watch);
        EXPECT_EQ(m_display_config->modes_set(), modes);
        ++watch;
    }
}

TEST_F(MutterDisplayPowerTest, ARepeatedOneShotOffReplacesTheEarlierWatch) {
    ASSERT_TRUE(m_display->turn_off_until_input().ok());
    ASSERT_TRUE(m_display->turn_off_until_input().ok());
    EXPECT_THAT(m_idle_monitor->calls("AddUserActiveWatch"),
                ElementsAre(RecordedCall{"AddUserActiveWatch", first_watch},
                            RecordedCall{"AddUserActiveWatch", first_watch + 1}));
    EXPECT_TRUE(wait_for_removal_of(first_watch));

    fire_and_settle(first_watch);
    EXPECT_THAT(m_display_config->modes_set(), ElementsAre(3, 3));
    fire_and_settle(first_watch + 1);
    EXPECT_TRUE(wait_for_modes({3, 3, 0}));
}

TEST_F(MutterDisplayPowerTest, WhenNoWatchCanBeAddedTheDisplayIsTurnedOnAgainAndTheErrorSaysWhy) {
    m_idle_monitor->answer_add_watch(Answer::with_error);
    Status status = m_display->turn_off_until_input();
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error(), HasSubstr("Refused"));
    EXPECT_THAT(m_display_config->modes_set(), ElementsAre(3, 0));
}

// The worker thread asks; the signal arrives on the main context, which is the only one iterated.
TEST_F(MutterDisplayPowerTest, AOneShotOffAskedOnAnotherThreadIsWokenFromTheMainContext) {
    Status status = make_error("not run");
    std::thread([&] { status = m_display->turn_off_until_input(); }).join();
    ASSERT_TRUE(status.ok()) << status.error();
    fire_and_settle(first_watch);
    EXPECT_TRUE(wait_for_modes({3, 0}));
    EXPECT_TRUE(wait_for_removal_of(first_watch));
}

// Input may come while the watch's id is still on its way; whichever thread sees what first, the display
// wakes.
TEST_F(MutterDisplayPowerTest, InputThatFiresTheWatchBeforeItsIdArrivesStillWakesTheDisplay) {
    m_idle_monitor->fire_before_add_watch_answers(true);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Status status = make_error("not run");
        std::thread asker([&] { status = m_display->turn_off_until_input(); });
        // Iterated while the asker waits, so that the signal can be handled before the answer is.
        ASSERT_TRUE(m_context.iterate_until([&] {
            return m_display_config->modes_set().size() == 2u * static_cast<std::size_t>(round + 1);
        }));
        asker.join();
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(m_display_config->mode(), 0);
        const std::uint32_t id = first_watch + static_cast<std::uint32_t>(round);
        EXPECT_TRUE(m_context.iterate_until([&] {
            return m_idle_monitor->calls("RemoveWatch").size() == static_cast<std::size_t>(round + 1);
        }));
        EXPECT_EQ(m_idle_monitor->calls("RemoveWatch").back(), (RecordedCall{"RemoveWatch", id}));
    }
}

// Only a compositor whose every monitor is one of headless mutter's own virtual monitors counts: a real
// screen, a virtual machine's screen or a screen-sharing monitor beside it, or no monitor at all, do not.
TEST_F(MutterDisplayPowerTest, OnlyMuttersOwnVirtualMonitorsCountAsHeadless) {
    const MonitorIdentity headless{"Meta-0", "MetaVendor", "MetaVirtualMonitor", "0x00"};
    struct Case {
        const char* name;
        std::vector<MonitorIdentity> monitors;
        bool headless;
    };
    const std::vector<Case> cases{
        {"one virtual monitor", {headless}, true},
        {"two virtual monitors", {headless, {"Meta-1", "MetaVendor", "MetaVirtualMonitor", "0x01"}}, true},
        {"a laptop's screen", {{"eDP-1", "BOE", "0x0a1f", "0x00000000"}}, false},
        {"a virtual machine's screen", {{"Virtual-1", "RHT", "QEMU Monitor", "0x00000000"}}, false},
        {"a screen-sharing monitor", {{"Meta-0", "MetaVendor", "Virtual remote monitor", "0x00"}}, false},
        {"a virtual monitor beside a real one",
         {headless, {"HDMI-A-1", "DEL", "DELL U2720Q", "ABC123"}},
         false},
        {"no monitor", {}, false},
    };
    for (const Case& c : cases) {
        m_display_config->set_monitors(c.monitors);
        EXPECT_EQ(mutter_drives_only_virtual_monitors(m_connection), c.headless) << c.name;
    }
    EXPECT_FALSE(mutter_drives_only_virtual_monitors(nullptr));
}

TEST(MutterDisplayPower, WithoutABusEveryOperationFails) {
    OwnMainContext context;
    MutterDisplayPower display(nullptr);
    EXPECT_FALSE(display.check_available().ok());
    EXPECT_FALSE(display.turn_off().ok());
    EXPECT_FALSE(display.turn_on().ok());
    EXPECT_FALSE(display.turn_off_until_input().ok());
}

} // namespace
} // namespace velmora::testing
