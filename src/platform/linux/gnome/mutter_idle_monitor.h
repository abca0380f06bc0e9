#pragma once

// Idle time from mutter's core idle monitor (org.gnome.Mutter.IdleMonitor GetIdletime on the session bus).

#include "core/result.h"
#include "platform/input.h"

#include <cstdint>
#include <gio/gio.h>
#include <optional>

namespace velmora {

// The time since the user's last input as GNOME's compositor counts it, for a Wayland session where X11 sees
// no input. Every reading is one call that waits at most call_timeout_ms, so a compositor that hangs delays
// the timer's tick by no more than that; any thread may ask.
class MutterIdleMonitor final : public IdleSource {
public:
    static constexpr int call_timeout_ms = 1000;

    // `session_bus` is the user's session bus, of which a reference is kept; null gives nothing.
    explicit MutterIdleMonitor(GDBusConnection* session_bus);
    ~MutterIdleMonitor() override;
    MutterIdleMonitor(const MutterIdleMonitor&) = delete;
    MutterIdleMonitor& operator=(const MutterIdleMonitor&) = delete;

    // Whether the session's compositor answers GetIdletime; the error says why not (no mutter on the bus, an
    // error reply, no answer in time). For choosing the idle source at start-up.
    static Status check_offered(GDBusConnection* session_bus);

    // Whole seconds (the compositor's milliseconds, truncated), or nothing when mutter cannot be asked,
    // answers with an error or does not answer in time: a reading that cannot be trusted is never turned into
    // 0.
    std::optional<std::uint64_t> idle_seconds() override;

private:
    GDBusConnection* m_bus;
};

} // namespace velmora
