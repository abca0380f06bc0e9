// systemd-logind inhibitor locks over the system D-Bus (org.freedesktop.login1.Manager.Inhibit).

#include "platform/linux/logind_keep_awake.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace velmora {

LogindKeepAwake::LogindKeepAwake(GDBusConnection* bus)
    : m_bus(bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr) {}

LogindKeepAwake::~LogindKeepAwake() {
    release();
    if (m_bus != nullptr)
        g_object_unref(m_bus);
}

GDBusConnection* LogindKeepAwake::connect_system_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (error != nullptr)
        g_error_free(error);
    return bus;
}

void LogindKeepAwake::hold() {
    std::lock_guard guard(m_lock);
    if (m_lock_fd >= 0 || m_bus == nullptr)
        return;

    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        m_bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
        "Inhibit", g_variant_new("(ssss)", "idle", "Velmora", "A timer is running", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &fds, nullptr, &error);
    if (reply == nullptr) {
        // The request is fire-and-forget for its callers; a refusal only means the system may sleep.
        g_error_free(error);
        return;
    }

    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (fds != nullptr) {
        // The lock lasts as long as this descriptor stays open anywhere, so it is taken out of the list and
        // the list's own copies are closed with it.
        m_lock_fd = g_unix_fd_list_get(fds, index, nullptr);
        g_object_unref(fds);
    }
}

void LogindKeepAwake::release() {
    std::lock_guard guard(m_lock);
    if (m_lock_fd < 0)
        return;
    close(m_lock_fd);
    m_lock_fd = -1;
}

} // namespace velmora
