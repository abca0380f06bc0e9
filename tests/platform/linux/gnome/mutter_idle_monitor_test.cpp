#include "platform/linux/gnome/mutter_idle_monitor.h"
#include "platform/linux/gnome/stand_in_mutter.h"

#include <gtest/gtest.h>
#include <optional>

namespace velmora::testing {
namespace {

// Adds nothing to the shared fixture but a suite name of its own.
class MutterIdleMonitorTest : public PrivateBusTest {
protected:
};

TEST_F(MutterIdleMonitorTest, IdleSecondsAreTheCompositorsMillisecondsTruncated) {
    StandInIdleMonitor mutter(*m_bus);
    ASSERT_TRUE(mutter.service().ok()) << mutter.service().error();
    MutterIdleMonitor monitor(m_connection);

    // 999 ms gives 0 and 61,999 ms gives 61, where rounding would give 1 and 62. The last case,
    // 2^40 ms, is too big for 32 bits and comes to 1,099,511,627 s.
    struct Case {
        std::uint64_t milliseconds;
        std::uint64_t seconds;
    };
    // 0 is a real reading (input just now), not a failure; a big value must not wrap.
    for (const Case& c : {Case{0, 0}, Case{999, 0}, Case{1000, 1}, Case{61'999, 61},
                          Case{std::uint64_t{1} << 40, (std::uint64_t{1} << 40) / 1000}}) {
        mutter.set_idle_ms(c.milliseconds);
        EXPECT_EQ(monitor.idle_seconds(), std::optional<std::uint64_t>(c.seconds)) << c.milliseconds << " ms";
    }
    EXPECT_TRUE(MutterIdleMonitor::check_offered(m_connection).ok());
}

TEST_F(MutterIdleMonitorTest, AnErrorReplyGivesNothingAndTheNextGoodAnswerCountsAgain) {
    StandInIdleMonitor mutter(*m_bus);
    ASSERT_TRUE(mutter.service().ok()) << mutter.service().error();
    MutterIdleMonitor monitor(m_connection);
    // A good reading is in place first, so the missing result below can only come from the error
    // reply.
    mutter.set_idle_ms(5000);

    mutter.answer_get_idletime(Answer::with_error);
    EXPECT_EQ(monitor.idle_seconds(), std::nullopt);
    Status offered = MutterIdleMonitor::check_offered(m_connection);
    EXPECT_FALSE(offered.ok());
    EXPECT_NE(offered.error().find("Refused"), std::string::npos) << offered.error();

    mutter.answer_get_idletime(Answer::normally);
    EXPECT_EQ(monitor.idle_seconds(), std::optional<std::uint64_t>(5));
}

TEST_F(MutterIdleMonitorTest, AnAnswerLaterThanTheTimeoutGivesNothing) {
    StandInIdleMonitor mutter(*m_bus);
    ASSERT_TRUE(mutter.service().ok()) << mutter.service().error();
    MutterIdleMonitor monitor(m_connection);
    mutter.set_idle_ms(5000);
    mutter.answer_get_idletime(Answer::never);

    EXPECT_EQ(monitor.idle_seconds(), std::nullopt);
    EXPECT_FALSE(MutterIdleMonitor::check_offered(m_connection).ok());
    // The late answers arrive now and are dropped; they must not be taken for the answer to a later call.
    mutter.answer_held_calls();
    // Differs from the earlier 5000, so a late answer taken by mistake would show as 5 instead of
    // 7.
    mutter.set_idle_ms(7000);
    mutter.answer_get_idletime(Answer::normally);
    EXPECT_EQ(monitor.idle_seconds(), std::optional<std::uint64_t>(7));
}

// The connection works but no service owns the name, and the error must say which one is absent.
TEST_F(MutterIdleMonitorTest, WithoutMutterOnTheBusThereIsNothing) {
    MutterIdleMonitor monitor(m_connection);
    EXPECT_EQ(monitor.idle_seconds(), std::nullopt);
    Status offered = MutterIdleMonitor::check_offered(m_connection);
    EXPECT_FALSE(offered.ok());
    EXPECT_NE(offered.error().find("org.gnome.Mutter.IdleMonitor"), std::string::npos) << offered.error();
}

// A null connection has to be taken as no reading, by the object and the static check alike.
TEST(MutterIdleMonitor, WithoutABusThereIsNothing) {
    MutterIdleMonitor monitor(nullptr);
    EXPECT_EQ(monitor.idle_seconds(), std::nullopt);
    EXPECT_FALSE(MutterIdleMonitor::check_offered(nullptr).ok());
}

} // namespace
} // namespace velmora::testing
