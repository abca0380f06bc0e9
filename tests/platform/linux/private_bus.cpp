#include "private_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

// A function's static is built on first use, so it does not depend on the order in which the
// source files' globals are initialised.
std::unique_ptr<PrivateBus>& shared_bus() {
    static std::unique_ptr<PrivateBus> bus;
    return bus;
}

// Stops the bus once every test of the program has run.
class PrivateBusEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { shared_bus().reset(); }
};

// Registered during static initialisation, before the tests run. The test framework owns the
// environment and deletes it.
[[maybe_unused]] const ::testing::Environment* const private_bus_environment =
    ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

// Runs in the daemon's process before it starts: a test program that dies leaves no bus behind.
void end_with_parent(gpointer) {
    // The setting survives the exec of the daemon. The kernel ties it to the thread that spawned
    // the child, so that thread has to live as long as the bus is needed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr)
        g_error_free(error);
    return text;
}

} // namespace

// Tries once per program: if the daemon cannot be started, later calls return null at once instead
// of trying again. The pointer stays owned by shared_bus().
PrivateBus* PrivateBus::get() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<PrivateBus> bus(new PrivateBus);
        if (bus->start())
            shared_bus() = std::move(bus);
    }
    return shared_bus().get();
}

// A further bus, apart from the shared one, that ends when the caller drops it; null if it did not
// start.
std::unique_ptr<PrivateBus> PrivateBus::start_own() {
    std::unique_ptr<PrivateBus> bus(new PrivateBus);
    if (!bus->start())
        return nullptr;
    return bus;
}

// Returns true once an address has been read. After a failure the object can simply be destroyed:
// m_pid is set as soon as the daemon exists, so the destructor stops it even if no address came.
bool PrivateBus::start() {
    m_dir.emplace();
    std::filesystem::path config = m_dir->path() / "bus.conf";
    {
        std::ofstream file(config);
        file << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>unix:dir="
             << m_dir->path().string()
             << "</listen>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n";
        // The daemon reads this file at startup, so the text must have reached it before the
        // spawn; a failed write ends the start here.
        if (!file.flush())
            return false;
    }

    std::string config_option = "--config-file=" + config.string();
    // Without forking, the daemon stays our direct child, so the pid can be signalled and waited
    // for. Its address goes to standard output, which is the pipe read below.
    const gchar* argv[] = {"dbus-daemon", config_option.c_str(), "--nofork", "--print-address=1", nullptr};
    GPid pid = 0;
    gint output = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                           G_SPAWN_STDERR_TO_DEV_NULL),
                                  end_with_parent, nullptr, &pid, nullptr, &output, nullptr, &error)) {
        g_error_free(error);
        return false;
    }
    m_pid = pid;

    // The daemon prints its address once it listens.
    std::string line;
    char c = 0;
    // Blocks until a full line or the end of the pipe. If the daemon exits without printing, the
    // line stays empty and start() returns false.
    while (read(output, &c, 1) == 1 && c != '\n')
        line += c;
    close(output);
    m_address = line;
    return !m_address.empty();
}

PrivateBus::~PrivateBus() {
    if (m_session != nullptr)
        g_object_unref(m_session);
    // The check matters because kill() with 0 would signal this program's whole process group.
    // Waiting afterwards collects the child, so no zombie remains.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

// Opens a new connection on each call and gives the caller the reference to release, or null on
// failure. Nothing is shared between callers, so a service and its client can each close their
// own.
GDBusConnection* PrivateBus::connect() const {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        m_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr)
        g_error_free(error);
    return connection;
}

void PrivateBus::become_session_bus() {
    if (m_session != nullptr)
        return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    GError* error = nullptr;
    // Reads the address from the environment, so the variable has to be set first. GLib shares one
    // session connection across the process, so this must come before other code connects to the
    // session bus.
    m_session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (m_session == nullptr) {
        g_error_free(error);
        return;
    }
    // The bus goes away before the process ends; that must not end the process.
    g_dbus_connection_set_exit_on_close(m_session, FALSE);
}

// Each step runs only while m_error is empty, so the first failure is the one reported.
// Registering comes before claiming the name, so that whoever sees the name also finds the
// objects.
StandInService::StandInService(const PrivateBus& bus, const char* bus_name, const char* object_path,
                               const char* interface_xml, Handler handler)
    : m_handler(std::move(handler)), m_object_path(object_path), m_context(g_main_context_new()),
      m_loop(g_main_loop_new(m_context, FALSE)) {
    // The object is served on the context that is the thread default while it is registered.
    g_main_context_push_thread_default(m_context);
    m_connection = bus.connect();
    if (m_connection == nullptr)
        m_error = "cannot connect to the private bus";

    GError* error = nullptr;
    GDBusNodeInfo* node = m_error.empty() ? g_dbus_node_info_new_for_xml(interface_xml, &error) : nullptr;
    if (m_error.empty() && node == nullptr)
        m_error = take_error(error);
    if (m_error.empty())
        m_error = register_objects(object_path, node);
    if (node != nullptr)
        g_dbus_node_info_unref(node);

    if (m_error.empty()) {
        // DBUS_NAME_FLAG_DO_NOT_QUEUE: owning the name or failing, nothing in between.
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", bus_name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, &error);
        if (reply == nullptr) {
            m_error = take_error(error);
        } else {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
            if (answer != 1)
                m_error = std::string("the name ") + bus_name + " is taken";
        }
    }
    g_main_context_pop_thread_default(m_context);

    // Starts after a failure too, since the destructor always quits the loop and joins. Calls that
    // arrive before the loop runs wait in the context.
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
}

// The thread has to end before the rest is taken apart, as it uses the loop and the context.
// Closing the connection also gives up the name.
StandInService::~StandInService() {
    // Quitting from inside the loop cannot come before the loop has started running.
    g_main_context_invoke(
        m_context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    m_thread.join();
    for (guint registration : m_registrations)
        g_dbus_connection_unregister_object(m_connection, registration);
    if (m_connection != nullptr) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    // Runs the work left queued by the steps above, without blocking, before the context is freed.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

// Registers the node's first interface, then goes down into its child nodes: a child "a" of "/x"
// is served at "/x/a". Each node therefore needs an interface, and further ones are not served.
// Returns an empty string on success; what was registered before a failure stays listed for the
// destructor.
std::string StandInService::register_objects(const std::string& object_path, GDBusNodeInfo* node) {
    static const GDBusInterfaceVTable vtable{&StandInService::on_method_call, nullptr, nullptr, {}};
    GError* error = nullptr;
    guint registration = g_dbus_connection_register_object(
        m_connection, object_path.c_str(), node->interfaces[0], &vtable, this, nullptr, &error);
    if (registration == 0)
        return take_error(error);
    m_registrations.push_back(registration);
    for (GDBusNodeInfo** child = node->nodes; child != nullptr && *child != nullptr; ++child) {
        std::string error_text = register_objects(object_path + "/" + (*child)->path, *child);
        if (!error_text.empty())
            return error_text;
    }
    return {};
}

bool StandInService::emit_signal(const char* interface, const char* signal, GVariant* parameters) {
    if (m_connection == nullptr) {
        // The parameters usually arrive as a floating reference, which the emit call below would
        // take over. Sinking and dropping it here frees them in the same way, so the caller never
        // has to.
        g_variant_unref(g_variant_ref_sink(parameters));
        return false;
    }
    return g_dbus_connection_emit_signal(m_connection, nullptr, m_object_path.c_str(), interface, signal,
                                         parameters, nullptr) != FALSE;
}

void StandInService::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* method_name, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer user_data) {
    // The object path is not passed on, so one handler serves the root and its children alike.
    static_cast<StandInService*>(user_data)->m_handler(method_name, parameters, invocation);
}

// True if the last writing end is closed within wait_ms; 0 just looks, and a negative wait has no
// limit. A timeout or unread data without a hang-up gives false.
bool pipe_writers_closed(int read_fd, int wait_ms) {
    pollfd watched{read_fd, POLLIN, 0};
    int ready = 0;
    // A signal can interrupt poll() early; the wait then starts again with its full length.
    do {
        ready = poll(&watched, 1, wait_ms);
    } while (ready < 0 && errno == EINTR);
    return ready == 1 && (watched.revents & POLLHUP) != 0;
}

} // namespace velmora::testing
