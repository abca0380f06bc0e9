#include "platform/linux/logind_power.h"
#include "private_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using testing::PrivateBus;

constexpr const char* manager_path = "/org/freedesktop/login1";
constexpr const char* manager_interface = "org.freedesktop.login1.Manager";
constexpr const char* session_path = "/org/freedesktop/login1/session/auto";
constexpr const char* session_interface = "org.freedesktop.login1.Session";

// The order of the interfaces matters: serve() registers the first one at the manager path and the
// second at the session path.
constexpr const char* login1_xml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="PowerOff"><arg type="b" direction="in"/></method>
    <method name="Reboot"><arg type="b" direction="in"/></method>
    <method name="Suspend"><arg type="b" direction="in"/></method>
    <method name="Hibernate"><arg type="b" direction="in"/></method>
    <method name="PowerOffWithFlags"><arg type="t" direction="in"/></method>
    <method name="RebootWithFlags"><arg type="t" direction="in"/></method>
    <method name="SuspendWithFlags"><arg type="t" direction="in"/></method>
    <method name="HibernateWithFlags"><arg type="t" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <method name="Lock"/>
    <method name="Terminate"/>
  </interface>
</node>)";

// A stand-in org.freedesktop.login1 on the test program's private bus: the Manager object and the "auto"
// session object. It records every call and answers as a logind of the chosen generation would, or with a
// programmed error. Nothing it is asked does anything. Calls are served on a thread of its own, so the code
// under test can make blocking calls.
class Login1StandIn {
public:
    enum class Generation {
        current,              // systemd 257 and later: every flag known
        without_skip_flag,    // systemd 248 to 256 (Debian 12 has 252): SD_LOGIND_SKIP_INHIBITORS refused
        without_flag_methods, // before systemd 248: no *WithFlags methods
    };

    struct Call {
        std::string path;
        std::string interface;
        std::string method;
        std::string arguments; // the parameters as g_variant_print shows them with types, e.g. "(uint64 16,)"
        bool interactive = false;

        // The interactive flag is part of the comparison, so a call that allows a prompt differs
        // from an expected call that does not.
        bool operator==(const Call&) const = default;
        friend void PrintTo(const Call& call, std::ostream* out) {
            *out << call.path << " " << call.interface << "." << call.method << call.arguments
                 << (call.interactive ? " interactive" : "");
        }
    };

    // Sets up the bus side on the constructing thread and then hands the context to the loop
    // thread. The thread starts even if serve() failed, so the destructor can quit and join it in
    // every case; the failure shows in error().
    explicit Login1StandIn(const PrivateBus& bus)
        : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
        // The objects are served on the context that is the thread default while they are registered.
        g_main_context_push_thread_default(m_context);
        serve(bus);
        g_main_context_pop_thread_default(m_context);
        // The thread default context belongs to a single thread, so the loop's thread has to push
        // it for itself.
        m_thread = std::thread([this] {
            g_main_context_push_thread_default(m_context);
            g_main_loop_run(m_loop);
            g_main_context_pop_thread_default(m_context);
        });
    }

    // The order matters: stop the loop and join its thread, give up the name, unregister the
    // objects, close the connection, and free the context last, as the earlier steps may still
    // queue work on it.
    ~Login1StandIn() {
        // Quitting from inside the loop cannot come before the loop has started running.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                // Makes the callback run once; the source is dropped after it.
                return G_SOURCE_REMOVE;
            },
            m_loop);
        // From here no other thread runs the context, so this one may iterate it below.
        m_thread.join();
        // Released explicitly, so the bus has forgotten the owner before anything the test does next.
        if (m_owns_name) {
            // The blocking call returns after the bus has handled the release, so a following test
            // can request the same name at once. The outcome is ignored, since the connection is
            // closed next anyway.
            GVariant* reply = g_dbus_connection_call_sync(
                m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "ReleaseName", g_variant_new("(s)", "org.freedesktop.login1"), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply)
                g_variant_unref(reply);
        }
        for (guint registration : m_registrations)
            g_dbus_connection_unregister_object(m_connection, registration);
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        // Runs what the unregistering and closing left queued, without blocking, so that the
        // references held by those sources are dropped before the context goes.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    // The registered objects and the loop thread hold this object's address, so it must stay where
    // it was built.
    Login1StandIn(const Login1StandIn&) = delete;
    Login1StandIn& operator=(const Login1StandIn&) = delete;

    const std::string& error() const { return m_error; }

    void set_generation(Generation generation) {
        std::lock_guard guard(m_lock);
        m_generation = generation;
    }

    // Forgets the calls alone; the generation and the programmed failures stay.
    void clear_calls() {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

    // Every later call of `method` answers the D-Bus error `name` with `message`.
    void fail(const std::string& method, std::string name, std::string message) {
        // The key is the exact method name: failing "Hibernate" leaves "HibernateWithFlags" alone.
        // A second failure for the same method replaces the first, and an empty name would count
        // as no failure in answer().
        std::lock_guard guard(m_lock);
        m_failures[method] = {std::move(name), std::move(message)};
    }

    std::vector<Call> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

private:
    // Reports through m_error and stops at the first failure. What was acquired by then stays in
    // the members, where the destructor releases it.
    void serve(const PrivateBus& bus) {
        m_connection = bus.connect();
        if (!m_connection) {
            m_error = "cannot connect to the private bus";
            return;
        }
        GError* error = nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(login1_xml, &error);
        if (!node) {
            m_error = take_error(error);
            return;
        }
        static const GDBusInterfaceVTable vtable{&Login1StandIn::on_method_call, nullptr, nullptr, {}};
        for (const auto& [path, interface] :
             {std::pair{manager_path, node->interfaces[0]}, std::pair{session_path, node->interfaces[1]}}) {
            guint registration = g_dbus_connection_register_object(m_connection, path, interface, &vtable,
                                                                   this, nullptr, &error);
            if (registration == 0) {
                m_error = take_error(error);
                // Leaves the loop rather than the method, so that the parsed description below is
                // still freed.
                break;
            }
            m_registrations.push_back(registration);
        }
        // Each registration holds its own reference to its interface description, so the parsed
        // tree can go now.
        g_dbus_node_info_unref(node);
        if (!m_error.empty())
            return;

        // DBUS_NAME_FLAG_DO_NOT_QUEUE: owning the name or failing, nothing in between.
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (!reply) {
            m_error = take_error(error);
            return;
        }
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        // An answer of 1 alone counts as owning the name. The destructor reads this flag, so it
        // does not try to release a name another connection holds.
        m_owns_name = answer == 1;
        if (!m_owns_name)
            m_error = "org.freedesktop.login1 is taken on the private bus";
    }

    // Consumes the error, which must not be null: the text is copied before the error is freed.
    static std::string take_error(GError* error) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }

    // GDBus takes a plain function, so the object comes back through the user data given at
    // registration.
    static void on_method_call(GDBusConnection*, const gchar*, const gchar* object_path,
                               const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer user_data) {
        static_cast<Login1StandIn*>(user_data)->answer(object_path, interface_name, method_name, parameters,
                                                       invocation);
    }

    // Runs on the loop thread. The call is recorded first, whatever the answer; then a programmed
    // failure wins over the generation's own refusal, and without either the call succeeds.
    void answer(const std::string& path, const std::string& interface, const std::string& method,
                GVariant* parameters, GDBusMethodInvocation* invocation) {
        // TRUE adds the type, so a 64-bit flag value of 16 prints as "(uint64 16,)" and cannot be
        // mistaken for another integer type.
        gchar* printed = g_variant_print(parameters, TRUE);
        GDBusMessage* message = g_dbus_method_invocation_get_message(invocation);
        bool interactive =
            (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION) != 0;
        // Copies taken under the mutex, so that the reply is worked out and sent without holding
        // it.
        std::pair<std::string, std::string> failure;
        Generation generation = Generation::current;
        {
            std::lock_guard guard(m_lock);
            m_calls.push_back({path, interface, method, printed, interactive});
            if (auto found = m_failures.find(method); found != m_failures.end())
                failure = found->second;
            generation = m_generation;
        }
        g_free(printed);

        // The suffix has nine letters. The length test comes first because "Lock", with four,
        // would make the start position wrap round and compare() throw.
        const bool with_flags = method.size() > 9 && method.compare(method.size() - 9, 9, "WithFlags") == 0;
        if (failure.first.empty() && with_flags) {
            // The older generation knows the bits in 0x0F. A value of 16 is 0x10, outside that
            // mask, and is refused, while 1 and 0 pass.
            guint64 flags = 0;
            g_variant_get(parameters, "(t)", &flags);
            // The messages are logind's own.
            if (generation == Generation::without_flag_methods)
                failure = {"org.freedesktop.DBus.Error.UnknownMethod",
                           "Unknown method " + method + " or interface " + interface + "."};
            else if (generation == Generation::without_skip_flag && (flags & ~guint64{0x0F}) != 0)
                failure = {"org.freedesktop.DBus.Error.InvalidArgs", "Invalid flags parameter"};
        }
        // None of the declared methods returns anything, so a null value is a complete successful
        // reply.
        if (failure.first.empty())
            g_dbus_method_invocation_return_value(invocation, nullptr);
        else
            g_dbus_method_invocation_return_dbus_error(invocation, failure.first.c_str(),
                                                       failure.second.c_str());
    }

    GMainContext* m_context;
    GMainLoop* m_loop;
    GDBusConnection* m_connection = nullptr;
    std::vector<guint> m_registrations;
    std::string m_error;
    bool m_owns_name = false;
    std::thread m_thread;

    // Guards the three members below, which the test thread and the loop thread both use. The bus
    // members above are set up before the thread starts.
    mutable std::mutex m_lock;
    Generation m_generation = Generation::current;
    std::vector<Call> m_calls;
    std::map<std::string, std::pair<std::string, std::string>> m_failures;
};

using Generation = Login1StandIn::Generation;
using Call = Login1StandIn::Call;

// Expects a call that is not interactive, so comparing with it also checks that no prompt was
// allowed.
Call manager_call(std::string method, std::string arguments) {
    return {manager_path, manager_interface, std::move(method), std::move(arguments), false};
}

// A call without parameters prints as an empty tuple, "()".
Call session_call(std::string method) {
    return {session_path, session_interface, std::move(method), "()", false};
}

class LogindPowerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_bus = PrivateBus::get();
        if (!m_bus)
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
    }

    // After a skip there is no connection to release.
    void TearDown() override {
        if (m_client)
            g_object_unref(m_client);
    }

    // The stand-in service and a LogindPower talking to it over a connection of its own.
    LogindPower& start(Generation generation) {
        // The service must own its name before LogindPower makes a request. The checks here are
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // has to return a reference.
        m_login1.emplace(*m_bus);
        m_login1->set_generation(generation);
        EXPECT_EQ(m_login1->error(), "");
        m_client = m_bus->connect();
        EXPECT_NE(m_client, nullptr);
        m_logind.emplace(m_client);
        return *m_logind;
    }

    PrivateBus* m_bus = nullptr;
    std::optional<Login1StandIn> m_login1;
    GDBusConnection* m_client = nullptr;
    std::optional<LogindPower> m_logind;
};

// Pairs the D-Bus method name with the member function that should call it, so one loop can cover
// all the power requests.
struct PowerStateCall {
    const char* method;
    Status (LogindPower::*call)(bool);
};

const PowerStateCall power_state_calls[] = {
    {"PowerOff", &LogindPower::power_off},
    {"Reboot", &LogindPower::reboot},
    {"Suspend", &LogindPower::suspend},
    {"Hibernate", &LogindPower::hibernate},
};

// The calls each logind generation receives, in order, for a request that honours inhibitors and for one that
// skips them. "X" stands for the method.
struct GenerationCase {
    Generation generation;
    const char* name;
    std::vector<std::pair<std::string, std::string>> honouring;
    std::vector<std::pair<std::string, std::string>> forced;
};

// The first call is always the one with flags, carrying 1 to honour inhibitors or 16 to skip them.
// The middle generation refuses 16, so a second call with 0 follows; the oldest knows no flag
// methods, so the plain method follows with false.
const GenerationCase generation_cases[] = {
    {Generation::current,
     "systemd 257 and later",
     {{"XWithFlags", "(uint64 1,)"}},
     {{"XWithFlags", "(uint64 16,)"}}},
    {Generation::without_skip_flag,
     "systemd 248 to 256",
     {{"XWithFlags", "(uint64 1,)"}},
     {{"XWithFlags", "(uint64 16,)"}, {"XWithFlags", "(uint64 0,)"}}},
    {Generation::without_flag_methods,
     "before systemd 248",
     {{"XWithFlags", "(uint64 1,)"}, {"X", "(false,)"}},
     {{"XWithFlags", "(uint64 16,)"}, {"X", "(false,)"}}},
};

std::vector<Call> expected_calls(const std::vector<std::pair<std::string, std::string>>& pattern,
                                 const std::string& method) {
    // Replaces the leading "X" by the method: for "Reboot", "XWithFlags" becomes "RebootWithFlags"
    // and "X" becomes "Reboot".
    std::vector<Call> calls;
    for (const auto& [name, arguments] : pattern)
        calls.push_back(manager_call(method + name.substr(1), arguments));
    return calls;
}

TEST_F(LogindPowerTest, PowerStateRequestsHonourOrSkipInhibitorsOnEveryGeneration) {
    // One LogindPower serves all 24 combinations of three generations, four methods and force on
    // or off. Each expected list begins with the flag method, so an answer met in one request must
    // not change how the next one starts.
    LogindPower& logind = start(Generation::current);
    for (const auto& generation : generation_cases) {
        m_login1->set_generation(generation.generation);
        for (const auto& [method, call] : power_state_calls) {
            for (bool forced : {false, true}) {
                SCOPED_TRACE(std::string(generation.name) + ", " + method + (forced ? ", forced" : ""));
                // Leaves just this request's calls in the record for the comparison below.
                m_login1->clear_calls();
                Status status = (logind.*call)(forced);
                EXPECT_TRUE(status.ok()) << status.error();
                // Never interactive: a polkit prompt would stall the caller with nobody there to answer.
                EXPECT_EQ(m_login1->calls(),
                          expected_calls(forced ? generation.forced : generation.honouring, method));
            }
        }
    }
}

TEST_F(LogindPowerTest, ARefusalIsLogindsOwnTextAndIsNotRetried) {
    LogindPower& logind = start(Generation::current);
    m_login1->fail("PowerOffWithFlags", "org.freedesktop.login1.BlockedByInhibitorLock",
                   "Operation denied due to active block inhibitor");
    // The same error name an older generation gives for an unknown flag, here with a different
    // cause, so the name alone must not trigger a second attempt.
    m_login1->fail("SuspendWithFlags", "org.freedesktop.DBus.Error.InvalidArgs",
                   "Sleep verb \"suspend\" not supported");

    Status refused = logind.power_off(false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Operation denied due to active block inhibitor");

    // InvalidArgs for a request without the skip flag is a real refusal, not an unknown flag.
    refused = logind.suspend(false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Sleep verb \"suspend\" not supported");

    // One call for each request shows that neither refusal led to a fallback.
    EXPECT_EQ(m_login1->calls(), (std::vector<Call>{manager_call("PowerOffWithFlags", "(uint64 1,)"),
                                                    manager_call("SuspendWithFlags", "(uint64 1,)")}));
}

TEST_F(LogindPowerTest, TheFallbackCallsAnswerIsTheOutcome) {
    // The flag method is refused by the generation, the plain one by the programmed failure. The
    // Status must carry the second text, not the unknown method error that came first.
    LogindPower& logind = start(Generation::without_flag_methods);
    m_login1->fail("Hibernate", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
                   "Interactive authentication required.");
    Status refused = logind.hibernate(true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Interactive authentication required.");
    EXPECT_EQ(m_login1->calls(), (std::vector<Call>{manager_call("HibernateWithFlags", "(uint64 16,)"),
                                                    manager_call("Hibernate", "(false,)")}));
}

TEST_F(LogindPowerTest, LockAndSignOutAddressTheProgramsOwnSession) {
    LogindPower& logind = start(Generation::current);
    Status locked = logind.lock_session();
    EXPECT_TRUE(locked.ok()) << locked.error();
    Status ended = logind.terminate_session();
    EXPECT_TRUE(ended.ok()) << ended.error();

    m_login1->fail("Lock", "org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
    m_login1->fail("Terminate", "org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
    // The same two calls again, now refused: the error text must come through, and the record ends
    // with four calls because a refusal is not retried.
    locked = logind.lock_session();
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error(), "Permission denied");
    ended = logind.terminate_session();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error(), "Permission denied");

    EXPECT_EQ(m_login1->calls(), (std::vector<Call>{session_call("Lock"), session_call("Terminate"),
                                                    session_call("Lock"), session_call("Terminate")}));
}

TEST_F(LogindPowerTest, WithoutTheServiceEveryCallFailsWithTheBusText) {
    m_client = m_bus->connect();
    ASSERT_NE(m_client, nullptr);
    LogindPower logind(m_client);
    // The list is built first, so all three calls have been made before the first Status is
    // checked.
    for (Status status : {logind.power_off(true), logind.suspend(false), logind.lock_session()}) {
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().find("org.freedesktop.login1"), std::string::npos) << status.error();
    }
}

} // namespace
} // namespace velmora
