#pragma once

// Keep-awake through a login manager inhibitor lock (org.freedesktop.login1.Manager.Inhibit over D-Bus).

#include "platform/keep_awake.h"

#include <gio/gio.h>
#include <mutex>

namespace velmora {

// One "idle" inhibitor lock in "block" mode, held as its file descriptor while the request is held. It keeps
// the session from going idle and the system from sleeping on its own, but an explicit suspend (the
// program's own sleep action included) still goes ahead: only a "sleep" lock would hold that back. Any
// thread may hold or release; holding while held takes no second lock, and every release closes the one lock.
class LogindKeepAwake final : public KeepAwake {
public:
    // `bus` is the system bus (a reference is taken); null when it cannot be reached, and then holding does
    // nothing.
    explicit LogindKeepAwake(GDBusConnection* bus);
    // Closes a lock still held.
    ~LogindKeepAwake() override;
    LogindKeepAwake(const LogindKeepAwake&) = delete;
    LogindKeepAwake& operator=(const LogindKeepAwake&) = delete;

    // The system bus, or null when it cannot be reached; the caller owns the reference.
    static GDBusConnection* connect_system_bus();

    // A refused or failed request leaves the request released; the next hold asks again.
    void hold() override;
    void release() override;

private:
    GDBusConnection* m_bus;
    std::mutex m_lock;
    int m_lock_fd = -1;
};

} // namespace velmora
