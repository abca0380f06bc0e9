#include "platform/linux/gnome/desktop_inhibitor.h"
#include "platform/linux/private_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// handle() unpacks Inhibit's arguments with "(&su&su)" and replies with "(u)", so a change to the
// types or their order here has to be made there as well.
constexpr const char* session_manager_xml = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" name="app_id" direction="in"/>
      <arg type="u" name="toplevel_xid" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="u" name="inhibit_cookie" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" name="inhibit_cookie" direction="in"/></method>
  </interface>
</node>)";

// The portal's requests are objects of their own; the stand-in has a few ready and hands them out in turn.
constexpr const char* portal_xml = R"(<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
  <node name="request_1"><interface name="org.freedesktop.portal.Request"><method name="Close"/></interface></node>
  <node name="request_2"><interface name="org.freedesktop.portal.Request"><method name="Close"/></interface></node>
  <node name="request_3"><interface name="org.freedesktop.portal.Request"><method name="Close"/></interface></node>
</node>)";

// A handle is this path plus "/request_N", and it must match a child node in portal_xml. Three are
// declared, so a test with a fourth accepted hold needs another node there.
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";

// A service that records every call as one line of text and answers as the test says.
class RecordingService {
public:
    // Returns a copy made under the lock, so the test can compare it while the service's thread
    // goes on recording.
    std::vector<std::string> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    // Stays in force until it is changed back, and covers releases as well as holds.
    void refuse(bool refuse) {
        std::lock_guard guard(m_lock);
        m_refuse = refuse;
    }

protected:
    // Records `call`; false when the test wants it refused, in which case the error has been sent.
    bool record(const std::string& call, GDBusMethodInvocation* invocation) {
        // The caller must already hold m_lock; the mutex is not recursive, so it can't be taken
        // again here. The call is stored before the refusal is looked at, so refused calls show up
        // in calls() too.
        m_calls.push_back(call);
        if (m_refuse)
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                       "Refused");
        // On true the invocation is still unanswered and the caller must reply to it; on false a
        // second reply would be wrong.
        return !m_refuse;
    }

    // Open to the derived classes because their handle() holds it over the recording and their own
    // counter together.
    mutable std::mutex m_lock;

private:
    std::vector<std::string> m_calls;
    bool m_refuse = false;
};

// org.gnome.SessionManager: cookies count up from 17.
class StandInSessionManager : public RecordingService {
public:
    // The handler captures this, so the object must stay where it was built; the fixture's
    // optional builds it in place.
    explicit StandInSessionManager(const PrivateBus& bus)
        : m_service(bus, "org.gnome.SessionManager", "/org/gnome/SessionManager", session_manager_xml,
                    [this](const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { handle(method, parameters, invocation); }) {}

    const StandInService& service() const { return m_service; }

private:
    void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::lock_guard guard(m_lock);
        if (method == "Inhibit") {
            const gchar* app_id = nullptr;
            guint32 xid = 0;
            const gchar* reason = nullptr;
            guint32 flags = 0;
            // "&s" lends pointers into parameters: they must not be freed, and are valid only as
            // long as parameters is.
            g_variant_get(parameters, "(&su&su)", &app_id, &xid, &reason, &flags);
            // The cookie moves on only when the call is accepted: the first accepted Inhibit gets
            // 17 and the next 18, while a refused one uses up none.
            if (record("Inhibit(" + std::string(app_id) + ", " + std::to_string(xid) + ", " + reason + ", " +
                           std::to_string(flags) + ")",
                       invocation))
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", m_next_cookie++));
        } else {
            // The XML declares just two methods, so anything that isn't Inhibit is read as
            // Uninhibit. A third method would need a branch of its own.
            guint32 cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            if (record("Uninhibit(" + std::to_string(cookie) + ")", invocation))
                g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    guint32 m_next_cookie = 17;
    StandInService m_service; // last: it calls into the members above from its own thread
};

// org.freedesktop.portal.Inhibit and the requests it hands out, closed through
// org.freedesktop.portal.Request.
class StandInPortal : public RecordingService {
public:
    explicit StandInPortal(const PrivateBus& bus)
        : m_service(bus, "org.freedesktop.portal.Desktop", portal_path, portal_xml,
                    [this](const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { handle(method, parameters, invocation); }) {}

    const StandInService& service() const { return m_service; }

private:
    void handle(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::lock_guard guard(m_lock);
        if (method == "Inhibit") {
            const gchar* window = nullptr;
            guint32 flags = 0;
            GVariant* options = nullptr;
            // "@a{sv}" hands over a reference of its own to the options, which has to be given
            // back below; the window string is only borrowed.
            g_variant_get(parameters, "(&su@a{sv})", &window, &flags, &options);
            // The lookup leaves this untouched when there is no "reason" string, so a missing
            // reason shows in the recorded line.
            const gchar* reason = "(none)";
            g_variant_lookup(options, "reason", "&s", &reason);
            const std::string call = "Inhibit(\"" + std::string(window) + "\", " + std::to_string(flags) +
                                     ", reason " + reason + ")";
            // reason may point into options, so the line has to be built before this reference is
            // dropped.
            g_variant_unref(options);
            if (record(call, invocation)) {
                // Counted up before use, so the first accepted request is request_1, as the XML
                // numbers them. A refused one takes no number.
                const std::string handle =
                    std::string(portal_path) + "/request_" + std::to_string(++m_requests);
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
            }
        } else {
            // The object path tells which request was closed, which the method name alone would
            // not.
            if (record(method + " " + g_dbus_method_invocation_get_object_path(invocation), invocation))
                g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    int m_requests = 0;
    StandInService m_service; // last: it calls into the members above from its own thread
};

// Must match the text handle() builds, character for character: app id, window id, reason, flags.
// A change in any argument the inhibitor sends therefore fails the tests.
const std::string session_inhibit = "Inhibit(com.velmora.app, 0, A timer is running, 4)";
const std::string portal_inhibit = "Inhibit(\"\", 4, reason A timer is running)";

// The line recorded for closing the given request, counted from 1 in the order they were accepted.
std::string portal_close(int request) {
    return "Close " + std::string(portal_path) + "/request_" + std::to_string(request);
}

// Which of the two services are on the bus is up to each test.
class DesktopInhibitorTest : public PrivateBusTest {
protected:
    void start_session_manager() {
        m_session_manager.emplace(*m_bus);
        ASSERT_TRUE(m_session_manager->service().ok()) << m_session_manager->service().error();
    }

    void start_portal() {
        m_portal.emplace(*m_bus);
        ASSERT_TRUE(m_portal->service().ok()) << m_portal->service().error();
    }

    // Empty until a test starts the service.
    std::optional<StandInSessionManager> m_session_manager;
    std::optional<StandInPortal> m_portal;
};

TEST_F(DesktopInhibitorTest, TheSessionManagersInhibitorLastsFromTheFirstHoldToTheFirstRelease) {
    start_session_manager();
    {
        // The inner scope makes the destructor run before the last expectation.
        DesktopInhibitor inhibitor(m_connection);
        inhibitor.release();
        EXPECT_THAT(m_session_manager->calls(), IsEmpty()) << "a release without a hold ends nothing";

        // Holds are not counted: the second sends nothing, and a single release ends both.
        inhibitor.hold();
        inhibitor.hold();
        EXPECT_THAT(m_session_manager->calls(), ElementsAre(session_inhibit));

        inhibitor.release();
        inhibitor.release();
        EXPECT_THAT(m_session_manager->calls(), ElementsAre(session_inhibit, "Uninhibit(17)"));

        // Never released by the test, so "Uninhibit(18)" can only come from the destructor, and it
        // must use the new cookie rather than 17.
        inhibitor.hold();
    }
    EXPECT_THAT(m_session_manager->calls(),
                ElementsAre(session_inhibit, "Uninhibit(17)", session_inhibit, "Uninhibit(18)"))
        << "an inhibitor still held ends with the object";
}

TEST_F(DesktopInhibitorTest, WithoutTheSessionManagerThePortalsRequestIsClosedOnItsOwnHandle) {
    start_portal();
    {
        DesktopInhibitor inhibitor(m_connection);
        inhibitor.release();
        EXPECT_THAT(m_portal->calls(), IsEmpty());

        inhibitor.hold();
        inhibitor.hold();
        EXPECT_THAT(m_portal->calls(), ElementsAre(portal_inhibit));

        inhibitor.release();
        inhibitor.release();
        EXPECT_THAT(m_portal->calls(), ElementsAre(portal_inhibit, portal_close(1)));

        // Gets request_2, so closing request_1 again in the destructor would fail the test.
        inhibitor.hold();
    }
    EXPECT_THAT(m_portal->calls(),
                ElementsAre(portal_inhibit, portal_close(1), portal_inhibit, portal_close(2)));
}

TEST_F(DesktopInhibitorTest, TheSessionManagerIsPreferredAndThePortalStandsInWhenItRefuses) {
    start_session_manager();
    start_portal();
    DesktopInhibitor inhibitor(m_connection);
    inhibitor.hold();
    inhibitor.release();
    EXPECT_THAT(m_session_manager->calls(), ElementsAre(session_inhibit, "Uninhibit(17)"));
    EXPECT_THAT(m_portal->calls(), IsEmpty());

    // From here the session manager records the Inhibit but refuses it, so the hold falls through
    // to the portal.
    m_session_manager->refuse(true);
    inhibitor.hold();
    inhibitor.release();
    // No second Uninhibit: the release goes only to the service that granted the hold.
    EXPECT_THAT(m_session_manager->calls(), ElementsAre(session_inhibit, "Uninhibit(17)", session_inhibit));
    EXPECT_THAT(m_portal->calls(), ElementsAre(portal_inhibit, portal_close(1)));
}

TEST_F(DesktopInhibitorTest, ARefusedHoldLeavesTheRequestReleasedAndTheNextHoldAsksAgain) {
    start_session_manager();
    DesktopInhibitor inhibitor(m_connection);
    // No portal is running, so this refusal leaves the hold with nowhere else to go.
    m_session_manager->refuse(true);
    inhibitor.hold();
    inhibitor.release();
    m_session_manager->refuse(false);
    inhibitor.hold();
    EXPECT_THAT(m_session_manager->calls(), ElementsAre(session_inhibit, session_inhibit))
        << "nothing to uninhibit after a refusal";
}

TEST_F(DesktopInhibitorTest, WithNeitherServiceHoldingAndReleasingDoNothing) {
    DesktopInhibitor inhibitor(m_connection);
    inhibitor.hold();
    inhibitor.release();
    // A service that appears later is found by the next hold.
    start_session_manager();
    inhibitor.hold();
    // Had the failed hold been remembered as held, this one would have sent nothing.
    EXPECT_THAT(m_session_manager->calls(), ElementsAre(session_inhibit));
}

// Four threads hold at once; then a thread of its own releases.
void race_holds_then_release_elsewhere(DesktopInhibitor& inhibitor) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Twenty holds in all, of which just one may reach the service.
            for (int i = 0; i < 5; ++i)
                inhibitor.hold();
        });
    for (std::thread& thread : threads)
        thread.join();
    // Starts after the joins, so no hold can follow the release, and runs on a thread that never
    // held.
    std::thread([&] { inhibitor.release(); }).join();
}

TEST_F(DesktopInhibitorTest, RacingHoldsTakeOneSessionInhibitorAndAReleaseOnAnyThreadEndsIt) {
    start_session_manager();
    DesktopInhibitor inhibitor(m_connection);
    race_holds_then_release_elsewhere(inhibitor);
    // Two holds getting through at once would show as an extra Inhibit line.
    EXPECT_THAT(m_session_manager->calls(), ElementsAre(session_inhibit, "Uninhibit(17)"));
}

TEST_F(DesktopInhibitorTest, RacingHoldsTakeOnePortalRequestAndAReleaseOnAnyThreadClosesIt) {
    start_portal();
    DesktopInhibitor inhibitor(m_connection);
    race_holds_then_release_elsewhere(inhibitor);
    EXPECT_THAT(m_portal->calls(), ElementsAre(portal_inhibit, portal_close(1)));
}

// Needs no bus, so it uses no fixture. It has no expectations: it passes if the calls return
// without crashing.
TEST(DesktopInhibitor, WithoutABusHoldingAndReleasingDoNothing) {
    DesktopInhibitor inhibitor(nullptr);
    inhibitor.hold();
    inhibitor.hold();
    inhibitor.release();
    inhibitor.release();
}

} // namespace
} // namespace velmora::testing
