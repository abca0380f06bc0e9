/*
 * Runs LogindKeepAwake against a recording Inhibit service on a private bus and checks when it
 * takes and drops its lock. A test sees two things: the calls the recorder stored, and whether the
 * pipe behind a granted lock has hung up, which happens once the last copy of its writing end is
 * closed. The recorder answers on its service's own thread, so what it shares with the test thread
 * is kept under a mutex. The fixture puts the service on the bus before it opens the connection
 * the tests use.
 */
#include "platform/linux/logind_keep_awake.h"
#include "private_bus.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora::testing {
namespace {

constexpr const char* manager_xml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" name="what" direction="in"/>
      <arg type="s" name="who" direction="in"/>
      <arg type="s" name="why" direction="in"/>
      <arg type="s" name="mode" direction="in"/>
      <arg type="h" name="pipe_fd" direction="out"/>
    </method>
  </interface>
</node>)";

struct InhibitCall {
    std::string what;
    std::string who;
    std::string why;
    std::string mode;

    bool operator==(const InhibitCall&) const = default;
};

// The login manager's Inhibit as a recorder: each lock is the writing end of a new pipe, handed to the
// caller; the stand-in keeps the reading end, which reports when every copy of the lock has been closed.
class StandInLogin {
public:
    explicit StandInLogin(const PrivateBus& bus)
        : m_service(bus, "org.freedesktop.login1", "/org/freedesktop/login1", manager_xml,
                    [this](const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { inhibit(method, parameters, invocation); }) {}

    // The recorder owns the reading ends, so a number obtained from lock_reader() must not be used
    // after this.
    ~StandInLogin() {
        for (int fd : m_lock_readers)
            close(fd);
    }

    const StandInService& service() const { return m_service; }

    // Applies to later requests; a refused one is still recorded in m_calls.
    void refuse(bool refuse) {
        std::lock_guard guard(m_lock);
        m_refuse = refuse;
    }

    // Returns a copy made under the mutex, since the service's thread may append while the test
    // compares.
    std::vector<InhibitCall> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    // The reading end of the n-th lock handed out.
    int lock_reader(std::size_t n) const {
        // n counts granted locks, not calls: after one refusal and one grant there are two calls,
        // but the grant is lock 0. A lock that was never handed out makes at() throw.
        std::lock_guard guard(m_lock);
        return m_lock_readers.at(n);
    }

private:
    // Runs on the service's thread and answers the invocation exactly once on each path, as the
    // caller waits for a reply.
    void inhibit(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::lock_guard guard(m_lock);
        if (method != "Inhibit") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       method.c_str());
            return;
        }
        const gchar* what = nullptr;
        const gchar* who = nullptr;
        const gchar* why = nullptr;
        const gchar* mode = nullptr;
        // The & formats lend pointers into parameters without copying; the InhibitCall below makes
        // its own strings from them.
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        // Recorded before the refusal is decided, so that a test can count the requests that got
        // no lock.
        m_calls.push_back({what, who, why, mode});
        if (m_refuse) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "Permission denied");
            return;
        }
        int ends[2];
        // Close-on-exec keeps a program started meanwhile from inheriting the writing end, which
        // would hold the pipe open after the lock is released.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "pipe");
            return;
        }
        GUnixFDList* fds = g_unix_fd_list_new();
        g_unix_fd_list_append(fds, ends[1], nullptr); // a copy travels with the reply
        // The append duplicated the descriptor, so the original has to go; left open, it would
        // keep the pipe from ever hanging up.
        close(ends[1]);
        m_lock_readers.push_back(ends[0]);
        // The 0 is an index into the descriptor list, not a descriptor number.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
        g_object_unref(fds);
    }

    mutable std::mutex m_lock;
    bool m_refuse = false;
    std::vector<InhibitCall> m_calls;
    std::vector<int> m_lock_readers;
    StandInService m_service; // last: it calls into the members above from its own thread
};

// The exact arguments each Inhibit call is expected to carry; any other text or mode fails the
// comparisons.
const InhibitCall idle_lock{"idle", "Velmora", "A timer is running", "block"};

// Generous: the stand-in's own copy of the lock travels with a reply the bus library frees on its own thread.
constexpr int closing_wait_ms = 10000;

class LogindKeepAwakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp here with m_connection still null, and TearDown runs all the same,
        // which is why it checks the pointer.
        PrivateBus* bus = PrivateBus::get();
        if (bus == nullptr)
            GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
        m_login.emplace(*bus);
        ASSERT_TRUE(m_login->service().ok()) << m_login->service().error();
        m_connection = bus->connect();
        ASSERT_NE(m_connection, nullptr);
    }

    void TearDown() override {
        if (m_connection != nullptr)
            g_object_unref(m_connection);
    }

    std::optional<StandInLogin> m_login;
    GDBusConnection* m_connection = nullptr;
};

TEST_F(LogindKeepAwakeTest, HoldTakesOneIdleLockAndKeepsItUntilRelease) {
    LogindKeepAwake keep_awake(m_connection);
    keep_awake.hold();
    // "idle", never "sleep": an explicit suspend, such as the program's own sleep action, still goes ahead.
    EXPECT_THAT(m_login->calls(), ::testing::ElementsAre(idle_lock));
    // A wait of 0 samples the pipe as it is now; the checks that expect a closed lock wait,
    // because the last copy may go a little later.
    EXPECT_FALSE(pipe_writers_closed(m_login->lock_reader(0), 0)) << "the lock was not kept";

    keep_awake.hold();
    EXPECT_EQ(m_login->calls().size(), 1u) << "holding twice took a second lock";
    EXPECT_FALSE(pipe_writers_closed(m_login->lock_reader(0), 0));

    keep_awake.release();
    EXPECT_TRUE(pipe_writers_closed(m_login->lock_reader(0), closing_wait_ms));
}

TEST_F(LogindKeepAwakeTest, ReleaseWhenReleasedChangesNothingAndAHoldAfterReleaseTakesANewLock) {
    LogindKeepAwake keep_awake(m_connection);
    keep_awake.release();
    EXPECT_TRUE(m_login->calls().empty());

    keep_awake.hold();
    keep_awake.release();
    keep_awake.release();
    // The first lock ended at the first release, so this hold must ask again: two calls in all,
    // with lock 0 closed and lock 1 open.
    keep_awake.hold();
    EXPECT_THAT(m_login->calls(), ::testing::ElementsAre(idle_lock, idle_lock));
    EXPECT_TRUE(pipe_writers_closed(m_login->lock_reader(0), closing_wait_ms));
    EXPECT_FALSE(pipe_writers_closed(m_login->lock_reader(1), 0));
}

TEST_F(LogindKeepAwakeTest, AReleaseOnAnyThreadEndsTheLockHeldOnAnother) {
    LogindKeepAwake keep_awake(m_connection);
    // Joining at once puts the hold wholly before the release, so this tests a change of thread
    // and not a race.
    std::thread([&] { keep_awake.hold(); }).join();
    ASSERT_EQ(m_login->calls().size(), 1u);
    std::thread([&] { keep_awake.release(); }).join();
    EXPECT_TRUE(pipe_writers_closed(m_login->lock_reader(0), closing_wait_ms));
}

TEST_F(LogindKeepAwakeTest, RacingHoldsTakeOneLock) {
    LogindKeepAwake keep_awake(m_connection);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with five holds each make 20 holds, which must end in a single Inhibit
            // call and a single release to undo them.
            for (int i = 0; i < 5; ++i)
                keep_awake.hold();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(m_login->calls().size(), 1u);
    keep_awake.release();
    EXPECT_TRUE(pipe_writers_closed(m_login->lock_reader(0), closing_wait_ms));
}

TEST_F(LogindKeepAwakeTest, ALockStillHeldIsClosedWithTheObject) {
    {
        LogindKeepAwake keep_awake(m_connection);
        keep_awake.hold();
    }
    ASSERT_EQ(m_login->calls().size(), 1u);
    EXPECT_TRUE(pipe_writers_closed(m_login->lock_reader(0), closing_wait_ms));
}

TEST_F(LogindKeepAwakeTest, ARefusedLockLeavesTheRequestReleasedAndTheNextHoldAsksAgain) {
    LogindKeepAwake keep_awake(m_connection);
    m_login->refuse(true);
    keep_awake.hold();
    // Releasing after a refusal has no lock to close. The next hold must still send a second
    // request, whose grant is lock 0.
    keep_awake.release();
    m_login->refuse(false);
    keep_awake.hold();
    EXPECT_THAT(m_login->calls(), ::testing::ElementsAre(idle_lock, idle_lock));
    EXPECT_FALSE(pipe_writers_closed(m_login->lock_reader(0), 0));
}

// Without a system bus the program still runs; the request then simply has no effect.
TEST(LogindKeepAwake, WithoutABusHoldingAndReleasingDoNothing) {
    LogindKeepAwake keep_awake(nullptr);
    keep_awake.hold();
    keep_awake.hold();
    keep_awake.release();
    keep_awake.release();
}

} // namespace
} // namespace velmora::testing
