#pragma once

// A D-Bus daemon of the test program's own and stand-in services on it, so that tests never talk to the
// machine's system or session bus.

#include "fakes/temp_dir.h"

#include <functional>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace velmora::testing {

// One dbus-daemon per test program, started on first use and stopped when the program's tests end. It has
// no service activation, so no real service can ever be started through it.
class PrivateBus {
public:
    // The running bus, or null when no dbus-daemon could be started.
    static PrivateBus* get();
    // A bus of the caller's alone, stopped with the returned object; null when no dbus-daemon could be
    // started.
    static std::unique_ptr<PrivateBus> start_own();

    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

    // A new connection to the bus; the caller owns the reference. Null on failure.
    GDBusConnection* connect() const;

    // Makes this bus the process's session bus (for libraries that use the session bus on their own). Must
    // come before anything in the process has asked for the session bus; later calls do nothing.
    void become_session_bus();

private:
    PrivateBus() = default;
    bool start();

    std::optional<TempDir> m_dir;
    std::string m_address;
    pid_t m_pid = -1;
    GDBusConnection* m_session = nullptr;
};

// A stand-in service: owns `bus_name` and serves one object on a thread of its own, so that the code under
// test can make blocking calls to it. The handler runs on that thread and must answer every invocation.
class StandInService {
public:
    using Handler = std::function<void(const std::string& method, GVariant* parameters,
                                       GDBusMethodInvocation* invocation)>;

    // `interface_xml` is an introspection <node> with one interface. Child nodes, each with one interface,
    // are served too, at their names below `object_path`; the handler tells them apart by the invocation's
    // path.
    StandInService(const PrivateBus& bus, const char* bus_name, const char* object_path,
                   const char* interface_xml, Handler handler);
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // Whether the service owns its name and serves its object; the error says why not.
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Emits a signal from the served object to every subscriber; `parameters` may be floating and is
    // consumed. False when it could not be sent.
    bool emit_signal(const char* interface, const char* signal, GVariant* parameters);

private:
    // Empty on success, else the error's text.
    std::string register_objects(const std::string& object_path, GDBusNodeInfo* node);
    static void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar* object_path,
                               const gchar* interface_name, const gchar* method_name, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer user_data);

    Handler m_handler;
    std::string m_object_path;
    std::string m_error;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_connection = nullptr;
    std::vector<guint> m_registrations;
    std::thread m_thread;
};

// Whether every writing end of the pipe whose reading end is `read_fd` has been closed, waiting at most
// `wait_ms` milliseconds for that to happen.
bool pipe_writers_closed(int read_fd, int wait_ms);

// A test on the private bus with a connection of its own to it; skipped where no dbus-daemon can start.
class PrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_bus = PrivateBus::get();
        if (m_bus == nullptr)
            GTEST_SKIP() << "no dbus-daemon to stand in for the session bus";
        m_connection = m_bus->connect();
        ASSERT_NE(m_connection, nullptr);
    }

    void TearDown() override {
        if (m_connection != nullptr)
            g_object_unref(m_connection);
    }

    PrivateBus* m_bus = nullptr;
    GDBusConnection* m_connection = nullptr;
};

} // namespace velmora::testing
