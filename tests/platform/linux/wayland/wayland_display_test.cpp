/*
 * Drives WaylandDisplayPower against a compositor running inside the test process, so that what
 * the adapter answers can be compared with what really arrived on the wire. A test picks the
 * globals on offer, builds the compositor, then the adapter on its client connection, calls the
 * adapter and reads back the recorded power requests and idle notifications. Locals are declared
 * in that order because they are destroyed in reverse, and the adapter must be gone before the
 * compositor disconnects the client. The compositor's record accumulates, so tests clear it
 * between steps.
 */
#include "platform/linux/wayland/standin_compositor.h"
#include "platform/linux/wayland/wayland_display.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using testing::DefaultQueueReader;
using testing::StandinCompositor;
using testing::StandinGlobals;
using testing::StandinPowerRequest;

// Puts requests in order of output, then mode, so that comparisons do not depend on which output
// was switched first. Duplicates stay in the list, so an output switched twice still fails the
// comparison.
std::vector<StandinPowerRequest> sorted(std::vector<StandinPowerRequest> requests) {
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) {
        return a.output != b.output ? a.output < b.output : a.mode < b.mode;
    });
    return requests;
}

// Builds the expected list already in the order that sorted() gives: every_output(2, 3) is {0, 3},
// {1, 3}. Exactly one request per output is expected.
std::vector<StandinPowerRequest> every_output(int outputs, std::uint32_t mode) {
    std::vector<StandinPowerRequest> requests;
    for (int output = 0; output < outputs; ++output)
        requests.push_back({output, mode});
    return requests;
}

// One row of the parameter table: which power managers are offered, which protocol the adapter
// must pick, and that protocol's own mode numbers. The numbers are not interchangeable, since 0
// means on in the KDE rows and off in the wlroots row.
struct Manager {
    const char* name;
    bool kde_dpms;
    bool wlr_output_power;
    OutputPowerProtocol expected;
    std::uint32_t off;
    std::uint32_t on;
};

class WaylandDisplayByManager : public ::testing::TestWithParam<Manager> {
protected:
    // Leaves both idle protocols at their default of not offered, so these tests also show that
    // plain switching needs no idle notifications.
    StandinGlobals globals(int outputs) const {
        StandinGlobals offered;
        offered.kde_dpms = GetParam().kde_dpms;
        offered.wlr_output_power = GetParam().wlr_output_power;
        offered.outputs = outputs;
        return offered;
    }
};

// Runs the adapter while another thread reads and dispatches the same connection's default queue,
// as a toolkit would, so its calls must get their answers despite a competing reader.
TEST_P(WaylandDisplayByManager, SwitchesEveryOutputWithTheManagersModes) {
    const Manager& manager = GetParam();
    StandinCompositor compositor(globals(2));
    DefaultQueueReader toolkit(compositor.client());
    WaylandDisplayPower display(compositor.client());
    EXPECT_EQ(display.protocol(), manager.expected);

    // Comes before any switching, so that the empty record below proves the check only asks.
    ASSERT_TRUE(display.check_available().ok());
    EXPECT_TRUE(compositor.power_requests().empty()) << "checking switched something";

    ASSERT_TRUE(display.turn_off().ok());
    EXPECT_EQ(sorted(compositor.power_requests()), every_output(2, manager.off));
    // Without this the next comparison would also see the two off requests.
    compositor.clear_power_requests();

    ASSERT_TRUE(display.turn_on().ok());
    EXPECT_EQ(sorted(compositor.power_requests()), every_output(2, manager.on));
    compositor.clear_power_requests();

    // An output plugged in later is switched too.
    compositor.add_output();
    // The new output is number 2, so the expected list has three entries. The adapter was built
    // when there were two outputs and is not told of the third by the test.
    ASSERT_TRUE(display.turn_off().ok());
    EXPECT_EQ(sorted(compositor.power_requests()), every_output(3, manager.off));

    // No call keeps a control: on wlroots it would lock other programs out of the outputs.
    EXPECT_TRUE(compositor.wait_until([&] { return compositor.live_power_controls() == 0; }));
}

// Eight threads share one adapter while the toolkit thread reads the same connection. The order of
// their requests is left open, so the test counts requests by mode instead of comparing lists.
TEST_P(WaylandDisplayByManager, CallsFromManyThreadsAtOnceAllSucceed) {
    const Manager& manager = GetParam();
    StandinCompositor compositor(globals(2));
    DefaultQueueReader toolkit(compositor.client());
    WaylandDisplayPower display(compositor.client());

    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<Status> outcomes(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            // Indexes 0, 3 and 6 turn off, 1, 4 and 7 turn on, and 2 and 5 only check, which must
            // add no requests.
            switch (i % 3) {
            case 0:
                outcomes[i] = display.turn_off();
                break;
            case 1:
                outcomes[i] = display.turn_on();
                break;
            default:
                outcomes[i] = display.check_available();
                break;
            }
        });
    }
    // Joining comes before the outcomes are read, as it is what makes the threads' writes visible
    // here.
    for (auto& thread : threads)
        thread.join();
    for (const Status& outcome : outcomes)
        EXPECT_TRUE(outcome.ok()) << outcome.error();
    const auto requests = compositor.power_requests();
    // Three calls turn off and three turn on, each on both outputs.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [&](auto& r) { return r.mode == manager.off; }),
              6);
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [&](auto& r) { return r.mode == manager.on; }),
              6);
}

// The last row offers both managers. Recorded requests do not name their protocol, but the modes 3
// and 0 tell KDE's from wlroots' 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Managers, WaylandDisplayByManager,
    ::testing::Values(Manager{"KdeDpms", true, false, OutputPowerProtocol::kde_dpms, 3, 0},
                      Manager{"WlrOutputPower", false, true, OutputPowerProtocol::wlr_output_power, 0, 1},
                      Manager{"BothPreferKde", true, true, OutputPowerProtocol::kde_dpms, 3, 0}),
    [](const ::testing::TestParamInfo<Manager>& param_info) { return std::string(param_info.param.name); });

// Each case must give the same message from all four calls, including the one-shot off, and must
// leave no request and no live control behind.
TEST(WaylandDisplayPower, UnavailableWhereNothingCanBeSwitched) {
    struct Case {
        const char* name;
        StandinGlobals globals;
        bool kde_unsupported;
        bool wlr_failing;
        const char* expected;
    };
    StandinGlobals nothing;
    nothing.ext_idle = true;
    StandinGlobals kde_without_outputs;
    kde_without_outputs.kde_dpms = true;
    kde_without_outputs.outputs = 0;
    StandinGlobals kde;
    kde.kde_dpms = true;
    kde.outputs = 2;
    StandinGlobals wlr;
    wlr.wlr_output_power = true;
    // The one-shot off has its own error when no idle protocol is offered. Offering one here lets
    // it get as far as the refused outputs.
    wlr.ext_idle = true;
    wlr.outputs = 2;
    const std::vector<Case> cases = {
        {"neither manager", nothing, false, false,
         "The Wayland compositor does not let its clients switch the display off (it offers neither "
         "org_kde_kwin_dpms nor wlr-output-power-management)"},
        {"no output", kde_without_outputs, false, false, "The Wayland compositor reports no output"},
        {"KWin nested: DPMS unsupported", kde, true, false,
         "The Wayland compositor cannot switch the power of any of its outputs"},
        {"wlroots refuses every output", wlr, false, true,
         "The Wayland compositor does not let the program switch the power of any of its outputs (another "
         "program may be controlling it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandinCompositor compositor(c.globals);
        // Both answers are set before the adapter exists, so that they apply to every control
        // object it makes.
        compositor.set_kde_supported(!c.kde_unsupported);
        compositor.set_wlr_failing(c.wlr_failing);
        WaylandDisplayPower display(compositor.client());
        // The braces make all four calls, in this order, before the first status is looked at.
        for (Status status : {display.check_available(), display.turn_off(), display.turn_on(),
                              display.turn_off_until_input()}) {
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error(), c.expected);
        }
        EXPECT_TRUE(compositor.power_requests().empty());
        EXPECT_TRUE(compositor.wait_until([&] { return compositor.live_power_controls() == 0; }));
    }
}

// Here the compositor accepts the request and reports no failure, so the adapter can notice only
// from the mode that stays on. Checking availability still succeeds, because nothing has been
// switched yet.
TEST(WaylandDisplayPower, AWlrootsOutputThatKeepsItsModeWasNotSwitched) {
    StandinGlobals globals;
    globals.wlr_output_power = true;
    globals.ext_idle = true;
    globals.outputs = 2;
    StandinCompositor compositor(globals);
    compositor.set_wlr_ignoring(true);
    WaylandDisplayPower display(compositor.client());
    ASSERT_TRUE(display.check_available().ok());

    Status off = display.turn_off();
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error(), "The Wayland compositor did not switch any of its outputs off");
    // The outputs are on, as asked, even though the compositor changed nothing.
    EXPECT_TRUE(display.turn_on().ok());
    Status until_input = display.turn_off_until_input();
    ASSERT_FALSE(until_input.ok());
    EXPECT_EQ(until_input.error(), "The Wayland compositor did not switch any of its outputs off");
    // The failed one-shot off leaves no watch behind.
    EXPECT_TRUE(compositor.wait_until([&] {
        // Destroyed notifications stay in the record. A size of one therefore also shows that the
        // plain off and on before it made no watch.
        auto made = compositor.notifications();
        return made.size() == 1 && made[0].destroyed;
    }));
    EXPECT_TRUE(compositor.wait_until([&] { return compositor.live_power_controls() == 0; }));
}

// The first check succeeds, which ties the later errors to the disconnection and not to a missing
// manager or output.
TEST(WaylandDisplayPower, ABrokenConnectionIsAnError) {
    StandinGlobals globals;
    globals.kde_dpms = true;
    StandinCompositor compositor(globals);
    WaylandDisplayPower display(compositor.client());
    ASSERT_TRUE(display.check_available().ok());
    compositor.disconnect_client();
    for (Status status : {display.check_available(), display.turn_off(), display.turn_on()}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "The connection to the Wayland compositor is broken");
    }
}

TEST(WaylandDisplayPower, OnKWinTheCompositorWakesTheOutputsByItself) {
    StandinGlobals globals;
    globals.kde_dpms = true;
    // An idle protocol is on offer so that the empty notification list below shows a choice, not a
    // lack of means.
    globals.kde_idle = true;
    globals.outputs = 2;
    StandinCompositor compositor(globals);
    WaylandDisplayPower display(compositor.client());
    ASSERT_TRUE(display.turn_off_until_input().ok());
    EXPECT_EQ(sorted(compositor.power_requests()), every_output(2, 3));
    EXPECT_TRUE(compositor.notifications().empty()) << "watched for input where KWin does that itself";
}

// wlroots leaves the outputs off: the adapter turns them on at the user's next input.
class WlrootsWake : public ::testing::TestWithParam<bool> {
protected:
    // Offers exactly one of the two idle protocols, picked by the parameter, so each run shows
    // that the adapter can watch through that one alone.
    StandinGlobals globals() const {
        StandinGlobals offered;
        offered.wlr_output_power = true;
        // sway 1.7 offers KDE's idle protocol; newer wlroots compositors offer ext-idle-notify.
        offered.kde_idle = !GetParam();
        offered.ext_idle = GetParam();
        offered.outputs = 2;
        return offered;
    }
};

TEST_P(WlrootsWake, TurnsEveryOutputOnAtTheNextInput) {
    StandinCompositor compositor(globals());
    WaylandDisplayPower display(compositor.client());
    ASSERT_TRUE(display.turn_off_until_input().ok());
    EXPECT_EQ(sorted(compositor.power_requests()), every_output(2, 0));
    compositor.clear_power_requests();

    const auto made = compositor.notifications();
    // Must stop the test on failure, since the next line indexes the first element.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].timeout_ms, 1000u);

    // The user leaves the input alone for the grace time: nothing is switched yet.
    compositor.send_idle(0, true);
    ASSERT_TRUE(display.check_available().ok()); // a round trip, so the event has been handled
    EXPECT_TRUE(compositor.power_requests().empty());

    // No adapter call follows before the wait, and the test does not read the connection itself,
    // so the adapter has to react to the event on its own.
    compositor.send_idle(0, false);
    ASSERT_TRUE(compositor.wait_until([&] { return compositor.power_requests().size() == 2; }));
    EXPECT_EQ(sorted(compositor.power_requests()), every_output(2, 1));
    EXPECT_TRUE(compositor.wait_until([&] { return compositor.live_power_controls() == 0; }));

    // Only the first input after the off wakes the outputs.
    compositor.clear_power_requests();
    compositor.send_idle(0, true);
    compositor.send_idle(0, false);
    // Nothing should arrive, so there is no condition to wait for. The round trip gives the events
    // time to be handled before the record is checked.
    ASSERT_TRUE(display.check_available().ok());
    EXPECT_TRUE(compositor.power_requests().empty());
}

// An explicit switch replaces the one-shot off: after turn_off, input must no longer wake the
// outputs, and after turn_on there is nothing left to wake.
TEST_P(WlrootsWake, TurnOnAndTurnOffEndTheWatch) {
    for (bool end_with_turn_on : {true, false}) {
        SCOPED_TRACE(end_with_turn_on ? "turn_on" : "turn_off");
        StandinCompositor compositor(globals());
        WaylandDisplayPower display(compositor.client());
        ASSERT_TRUE(display.turn_off_until_input().ok());
        ASSERT_TRUE(end_with_turn_on ? display.turn_on().ok() : display.turn_off().ok());
        ASSERT_TRUE(compositor.wait_until([&] {
            auto made = compositor.notifications();
            return made.size() == 1 && made[0].destroyed;
        }));
        // Drops the requests of the two calls above, so that anything recorded from here on could
        // only come from a surviving watch.
        compositor.clear_power_requests();
        compositor.send_idle(0, true);
        compositor.send_idle(0, false);
        ASSERT_TRUE(display.check_available().ok());
        EXPECT_TRUE(compositor.power_requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(IdleProtocols, WlrootsWake, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                             return std::string(param_info.param ? "ExtIdleNotify" : "KdeIdle");
                         });

// The one-shot off must find out that it cannot watch for input before it switches anything, since
// failing afterwards would leave the outputs dark.
TEST(WaylandDisplayPower, WithoutIdleNotificationsWlrootsRefusesTheOneShotOff) {
    StandinGlobals globals;
    globals.wlr_output_power = true;
    StandinCompositor compositor(globals);
    WaylandDisplayPower display(compositor.client());
    Status status = display.turn_off_until_input();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(),
              "The Wayland compositor cannot tell the program of the user's input, so the display "
              "would stay off: it offers no idle notifications");
    EXPECT_TRUE(compositor.power_requests().empty()) << "the outputs were switched off with no way back";
    // Smart Screen Off brings the display back itself, so there the plain switch works.
    EXPECT_TRUE(display.turn_off().ok());
}

} // namespace
} // namespace velmora
