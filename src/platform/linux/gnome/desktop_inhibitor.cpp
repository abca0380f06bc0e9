// Keep-awake through the desktop's own suspend inhibitor on the session bus: GNOME's session manager
// (org.gnome.SessionManager Inhibit / Uninhibit) or the desktop portal (org.freedesktop.portal.Inhibit, ended
// with org.freedesktop.portal.Request.Close).

#include "platform/linux/gnome/desktop_inhibitor.h"

#include "platform/linux/gnome/session_bus_call.h"

namespace velmora {

namespace {

constexpr BusObject session_manager{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                                    "org.gnome.SessionManager"};
constexpr BusObject portal_inhibit{"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                   "org.freedesktop.portal.Inhibit"};
constexpr const char* portal_request_interface = "org.freedesktop.portal.Request";

// The program's application id, as its GtkApplication registers it.
constexpr const char* application_id = "com.velmora.app";
constexpr const char* reason = "A timer is running";

} // namespace

DesktopInhibitor::DesktopInhibitor(GDBusConnection* session_bus)
    : m_bus(session_bus != nullptr ? G_DBUS_CONNECTION(g_object_ref(session_bus)) : nullptr) {}

DesktopInhibitor::~DesktopInhibitor() {
    release();
    if (m_bus != nullptr)
        g_object_unref(m_bus);
}

void DesktopInhibitor::hold() {
    std::lock_guard guard(m_lock);
    if (m_bus == nullptr || m_cookie || !m_request.empty())
        return;

    // Toplevel window 0: the inhibitor belongs to the program, not to one of its windows.
    Result<VariantPtr> cookie = call_method(
        m_bus, session_manager, "Inhibit",
        g_variant_new("(susu)", application_id, 0u, reason, inhibit_suspend), "(u)", call_timeout_ms);
    if (cookie) {
        guint32 value = 0;
        g_variant_get(cookie->get(), "(u)", &value);
        m_cookie = value;
        return;
    }

    // The portal is started on demand, so this call may start it. Window "": no parent window.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason));
    Result<VariantPtr> request = call_method(m_bus, portal_inhibit, "Inhibit",
                                             g_variant_new("(sua{sv})", "", inhibit_suspend, &options), "(o)",
                                             call_timeout_ms, G_DBUS_CALL_FLAGS_NONE);
    if (request) {
        const gchar* path = nullptr;
        g_variant_get(request->get(), "(&o)", &path);
        m_request = path;
    }
    // Otherwise neither is there: the request is fire-and-forget for its callers, and the system may sleep.
}

void DesktopInhibitor::release() {
    std::lock_guard guard(m_lock);
    // Failures are not reported: the desktop drops an inhibitor by itself once its owner leaves the bus,
    // which is all a second attempt could add.
    if (m_cookie) {
        static_cast<void>(call_method(m_bus, session_manager, "Uninhibit", g_variant_new("(u)", *m_cookie),
                                      "()", call_timeout_ms));
        m_cookie.reset();
    }
    if (!m_request.empty()) {
        static_cast<void>(call_method(m_bus,
                                      {portal_inhibit.name, m_request.c_str(), portal_request_interface},
                                      "Close", nullptr, "()", call_timeout_ms));
        m_request.clear();
    }
}

} // namespace velmora
