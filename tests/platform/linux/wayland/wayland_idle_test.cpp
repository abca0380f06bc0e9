#include "platform/linux/wayland/standin_compositor.h"
#include "platform/linux/wayland/wayland_idle.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::DefaultQueueReader;
using testing::StandinCompositor;
using testing::StandinGlobals;

class ManualSteadyClock {
public:
    // The returned function keeps a pointer to this clock, so the clock must outlive the source
    // that calls it. The tests declare it before the source for that reason.
    WaylandIdleSource::SteadyClock function() {
        return [this] {
            std::lock_guard guard(m_mutex);
            return m_now;
        };
    }
    // Sets an offset from the start, not an advance: 10 s followed by 12 s leaves the clock at 12
    // s. The lock lets the source read from another thread.
    void set(std::chrono::milliseconds since_start) {
        std::lock_guard guard(m_mutex);
        m_now = m_start + since_start;
    }

private:
    std::mutex m_mutex;
    const std::chrono::steady_clock::time_point m_start{std::chrono::hours(100)};
    std::chrono::steady_clock::time_point m_now{m_start};
};

enum class Event { none, idled, resumed };

// At `at` the compositor sends `event`; afterwards the source reads `expected` seconds.
struct Step {
    std::chrono::milliseconds at;
    Event event;
    std::uint64_t expected;
};

struct IdleCase {
    const char* name;
    std::vector<Step> steps;
};

// The timeout is 1 s, so an idled event at 10 s means idling began at 9 s. At 14999 ms that makes
// 5.999 s, cut to 5, and at 15 s exactly 6.
const std::vector<IdleCase> idle_cases = {
    {"no notification yet reads 0", {{0ms, Event::none, 0}, {60s, Event::none, 0}}},
    {"idle counts from the event plus the timeout, in whole seconds",
     {{10s, Event::idled, 1},
      {10500ms, Event::none, 1},
      {14999ms, Event::none, 5},
      {15s, Event::none, 6},
      {3610s, Event::none, 3601}}},
    {"resumed reads 0 until the next idle",
     {{10s, Event::idled, 1}, {20s, Event::none, 11}, {20s, Event::resumed, 0}, {50s, Event::none, 0}}},
    {"a new idle counts from itself",
     {{10s, Event::idled, 1}, {12s, Event::resumed, 0}, {30s, Event::idled, 1}, {33500ms, Event::none, 4}}},
};

struct Offer {
    const char* name;
    bool ext_idle;
    bool kde_idle;
    IdleProtocol expected;
    const char* recorded;
    // A stand-in for GTK reads the same connection's default queue meanwhile.
    bool toolkit_reads;
};

class WaylandIdleByOffer : public ::testing::TestWithParam<Offer> {};

TEST_P(WaylandIdleByOffer, ReadsIdleSecondsFromTheNotificationEvents) {
    const Offer& offer = GetParam();
    for (const IdleCase& idle_case : idle_cases) {
        SCOPED_TRACE(idle_case.name);
        StandinGlobals globals;
        globals.ext_idle = offer.ext_idle;
        globals.kde_idle = offer.kde_idle;
        StandinCompositor compositor(globals);
        std::optional<DefaultQueueReader> toolkit;
        if (offer.toolkit_reads)
            toolkit.emplace(compositor.client());
        ManualSteadyClock clock;
        auto source = WaylandIdleSource::create(compositor.client(), clock.function());
        ASSERT_TRUE(source.ok()) << source.error();
        EXPECT_EQ((*source)->protocol(), offer.expected);

        ASSERT_TRUE(compositor.wait_until([&] { return !compositor.notifications().empty(); }));
        const std::vector<testing::StandinNotification> made = compositor.notifications();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].protocol, offer.recorded);
        EXPECT_EQ(made[0].timeout_ms, 1000u);
        // No inhibitor: the probes that stand beside an idle notification go idle too.
        compositor.set_new_notifications_idle(true);

        for (const Step& step : idle_case.steps) {
            clock.set(step.at);
            if (step.event != Event::none)
                compositor.send_idle(0, step.event == Event::idled);
            EXPECT_EQ((*source)->idle_seconds(), std::optional<std::uint64_t>(step.expected))
                << "at " << step.at.count() << " ms";
        }
        if (toolkit) {
            EXPECT_TRUE(compositor.wait_until([&] { return toolkit->globals_seen() > 0; }))
                << "the toolkit's own queue was not served";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offers, WaylandIdleByOffer,
    ::testing::Values(
        Offer{"ExtIdleNotify", true, false, IdleProtocol::ext_idle_notify, "ext_idle_notify", false},
        Offer{"KdeIdleOnly", false, true, IdleProtocol::kde_idle, "kde_idle", false},
        Offer{"BothPreferExt", true, true, IdleProtocol::ext_idle_notify, "ext_idle_notify", false},
        Offer{"BesideTheToolkit", true, false, IdleProtocol::ext_idle_notify, "ext_idle_notify", true}),
    [](const ::testing::TestParamInfo<Offer>& param_info) { return std::string(param_info.param.name); });

// What KWin 5.27 does with an idle inhibitor that appears while the notification is idle: the notification
// stays idle and hears no input while the inhibitor lasts, and a probe made meanwhile goes idle only once the
// inhibitor has gone.
enum class InhibitEvent { none, idled, resumed, inhibitor_comes, inhibitor_goes };

struct InhibitStep {
    std::chrono::milliseconds at;
    InhibitEvent event;
    std::uint64_t expected;
};

TEST(WaylandIdleSource, AnInhibitorThatComesWhileIdleStopsTheCountUntilItGoes) {
    const std::vector<InhibitStep> steps = {
        {10s, InhibitEvent::idled, 1},
        {12s, InhibitEvent::none, 3},
        // The probe made by this reading is the first not to go idle; it is given until its deadline.
        {12s, InhibitEvent::inhibitor_comes, 3},
        {14999ms, InhibitEvent::none, 5},
        {15s, InhibitEvent::none, 0},
        {600s, InhibitEvent::none, 0},
        // The probe goes idle a timeout after the inhibitor, and the count starts anew from it.
        {601s, InhibitEvent::inhibitor_goes, 1},
        {610s, InhibitEvent::none, 10},
        {610s, InhibitEvent::resumed, 0},
        {620s, InhibitEvent::idled, 1},
        {625s, InhibitEvent::none, 6},
    };
    for (const auto& [name, ext_idle] : {std::pair{"ext-idle-notify", true}, std::pair{"KDE idle", false}}) {
        SCOPED_TRACE(name);
        StandinGlobals globals;
        globals.ext_idle = ext_idle;
        globals.kde_idle = !ext_idle;
        StandinCompositor compositor(globals);
        ManualSteadyClock clock;
        auto source = WaylandIdleSource::create(compositor.client(), clock.function());
        ASSERT_TRUE(source.ok()) << source.error();
        ASSERT_TRUE(compositor.wait_until([&] { return !compositor.notifications().empty(); }));
        compositor.set_new_notifications_idle(true);
        for (const InhibitStep& step : steps) {
            clock.set(step.at);
            switch (step.event) {
            case InhibitEvent::none:
                break;
            case InhibitEvent::idled:
            case InhibitEvent::resumed:
                compositor.send_idle(0, step.event == InhibitEvent::idled);
                break;
            case InhibitEvent::inhibitor_comes:
                compositor.set_new_notifications_idle(false);
                break;
            case InhibitEvent::inhibitor_goes:
                compositor.set_new_notifications_idle(true);
                compositor.send_idle(compositor.notifications().size() - 1, true);
                break;
            }
            EXPECT_EQ((*source)->idle_seconds(), std::optional<std::uint64_t>(step.expected))
                << "at " << step.at.count() << " ms";
        }
        // The notification and at most the one probe stand; every earlier probe is gone.
        const std::vector<testing::StandinNotification> made = compositor.notifications();
        EXPECT_GT(made.size(), 2u);
        EXPECT_EQ(
            std::count_if(made.begin(), made.end(), [](const auto& made_one) { return !made_one.destroyed; }),
            2);
    }
}

TEST(WaylandIdleSource, ACompositorWithoutIdleNotificationsOrSeatIsAnError) {
    struct Case {
        const char* name;
        StandinGlobals globals;
        const char* expected;
    };
    StandinGlobals nothing;
    StandinGlobals no_seat;
    // An idle protocol is offered here, so only the missing seat can cause the error.
    no_seat.seat = false;
    no_seat.ext_idle = true;
    const std::vector<Case> cases = {
        {"no idle global", nothing,
         "The Wayland compositor does not tell its clients the user's idle time (it offers neither "
         "ext-idle-notify-v1 nor org_kde_kwin_idle)"},
        {"no seat", no_seat, "The Wayland compositor offers no seat, so it cannot tell the user's idle time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandinCompositor compositor(c.globals);
        auto source = WaylandIdleSource::create(compositor.client());
        ASSERT_FALSE(source.ok());
        EXPECT_EQ(source.error(), c.expected);
        EXPECT_TRUE(compositor.notifications().empty());
    }
}

TEST(WaylandIdleSource, ABrokenConnectionReadsNothingRatherThanAStaleTime) {
    StandinGlobals globals;
    globals.ext_idle = true;
    StandinCompositor compositor(globals);
    ManualSteadyClock clock;
    auto source = WaylandIdleSource::create(compositor.client(), clock.function());
    ASSERT_TRUE(source.ok()) << source.error();
    ASSERT_TRUE(compositor.wait_until([&] { return !compositor.notifications().empty(); }));
    compositor.send_idle(0, true);
    // A good reading first shows that the later empty ones come from the disconnection.
    EXPECT_EQ((*source)->idle_seconds(), std::optional<std::uint64_t>(1));

    compositor.disconnect_client();
    // A source that went on counting from the last event would read 31 here.
    clock.set(30s);
    EXPECT_EQ((*source)->idle_seconds(), std::nullopt);
    EXPECT_EQ((*source)->idle_seconds(), std::nullopt);
}

TEST(WaylandIdleSource, DestroyingTheSourceEndsItsNotification) {
    StandinGlobals globals;
    globals.kde_idle = true;
    StandinCompositor compositor(globals);
    {
        auto source = WaylandIdleSource::create(compositor.client());
        ASSERT_TRUE(source.ok()) << source.error();
    }
    // Creation and destruction may both reach the compositor after the scope has ended, so the
    // condition waits for the one notification and its destroyed mark together.
    EXPECT_TRUE(compositor.wait_until([&] {
        auto made = compositor.notifications();
        return made.size() == 1 && made[0].destroyed;
    }));
}

} // namespace
} // namespace velmora
