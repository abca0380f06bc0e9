#pragma once

// Keep-awake through the desktop's own suspend inhibitor on the session bus: GNOME's session manager
// (org.gnome.SessionManager Inhibit / Uninhibit) or the desktop portal (org.freedesktop.portal.Inhibit, ended
// with org.freedesktop.portal.Request.Close).

#include "platform/keep_awake.h"

#include <cstdint>
#include <gio/gio.h>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

// Desktops decide on their own when to suspend an idle machine, and GNOME's and KDE's power daemons do not
// consult a login manager "idle" lock for that: they keep inhibitors of their own. This takes one of those
// for as long as the request is held.
//
// It inhibits suspend only (flag 4 of both interfaces): the automatic suspend waits, while blanking and
// locking the screen stay as the user set them, which the idle flag (8) would stop. GNOME's session manager
// backs every suspend inhibitor with a login manager lock of the user's ("sleep" in mode "block-weak"; older
// versions take "sleep:shutdown" in mode "block"). Where logind applies such a lock to the user's own
// requests (systemd 257 and later, for mode "block"), a sleep or shutdown requested while this is held is
// refused unless it skips inhibitors. A timer's own action comes after the request has been released.
//
// GNOME's session manager is asked first, and the portal only when it is not there (KDE, other desktops, a
// sandbox): through the session manager a refusal comes back to the caller and Uninhibit has taken effect
// when it returns, whereas the portal's GNOME backend answers before it has asked the session manager,
// reports none of its failures to the caller, and ends the inhibitor only after Close has returned.
//
// Any thread may hold or release; each waits at most call_timeout_ms for each call. Holding while held asks
// for nothing, and every release ends the one inhibitor. A refused or failed request leaves the request
// released, and the next hold asks again.
class DesktopInhibitor final : public KeepAwake {
public:
    static constexpr int call_timeout_ms = 5000;
    // "Suspend" in org.gnome.SessionManager and org.freedesktop.portal.Inhibit alike.
    static constexpr std::uint32_t inhibit_suspend = 4;

    // `session_bus` is the user's session bus, of which a reference is kept; with null, holding does nothing.
    explicit DesktopInhibitor(GDBusConnection* session_bus);
    // Ends an inhibitor still held.
    ~DesktopInhibitor() override;
    DesktopInhibitor(const DesktopInhibitor&) = delete;
    DesktopInhibitor& operator=(const DesktopInhibitor&) = delete;

    void hold() override;
    void release() override;

private:
    GDBusConnection* m_bus;
    std::mutex m_lock;
    // The session manager's cookie, or the object path of the portal's request; at most one is set.
    std::optional<std::uint32_t> m_cookie;
    std::string m_request;
};

} // namespace velmora
