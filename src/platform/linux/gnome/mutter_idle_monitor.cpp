// Idle time from mutter's core idle monitor (org.gnome.Mutter.IdleMonitor GetIdletime on the session bus).

#include "platform/linux/gnome/mutter_idle_monitor.h"

#include "platform/linux/gnome/mutter_names.h"
#include "platform/linux/gnome/session_bus_call.h"

namespace velmora {

namespace {

// The start-up check and the later readings share one blocking GetIdletime call, so both fail
// alike on a null bus, an error reply, a reply of another type or a timeout. The check passes the
// error text on; a reading drops it and gives nothing.
Result<std::uint64_t> idle_milliseconds(GDBusConnection* bus) {
    Result<VariantPtr> reply = call_method(bus, mutter_idle_monitor, "GetIdletime", nullptr, "(t)",
                                           MutterIdleMonitor::call_timeout_ms);
    if (!reply)
        return make_error(reply.error());
    guint64 milliseconds = 0;
    // call_method has already required the type (t), so this unpacking matches the reply.
    g_variant_get(reply->get(), "(t)", &milliseconds);
    return std::uint64_t{milliseconds};
}

} // namespace

MutterIdleMonitor::MutterIdleMonitor(GDBusConnection* session_bus)
    : m_bus(session_bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(session_bus)) : nullptr) {}

MutterIdleMonitor::~MutterIdleMonitor() {
    if (m_bus != nullptr)
        g_object_unref(m_bus);
}

Status MutterIdleMonitor::check_offered(GDBusConnection* session_bus) {
    Result<std::uint64_t> milliseconds = idle_milliseconds(session_bus);
    if (!milliseconds)
        return make_error("GNOME's idle monitor cannot be asked: " + milliseconds.error());
    return Status::success();
}

std::optional<std::uint64_t> MutterIdleMonitor::idle_seconds() {
    Result<std::uint64_t> milliseconds = idle_milliseconds(m_bus);
    if (!milliseconds)
        return std::nullopt;
    // Integer division: 1999 ms gives 1, and 999 ms gives 0, which means recent input and not a
    // failure.
    return *milliseconds / 1000u;
}

} // namespace velmora
