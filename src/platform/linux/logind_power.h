#pragma once

// systemd-logind's D-Bus interface (org.freedesktop.login1 on the system bus), reached through GDBus.

#include "core/result.h"
#include "platform/logind.h"

#include <gio/gio.h>
#include <memory>

namespace velmora {

class LogindPower final : public Logind {
public:
    // Every call goes to org.freedesktop.login1 on `connection`, of which this object keeps a reference;
    // tests hand in a connection to a private bus. Calls may come from any thread.
    explicit LogindPower(GDBusConnection* connection);
    ~LogindPower() override;
    LogindPower(const LogindPower&) = delete;
    LogindPower& operator=(const LogindPower&) = delete;

    // On the system bus; the error is GDBus's text when the bus cannot be reached.
    static Result<std::unique_ptr<LogindPower>> on_system_bus();

    Status power_off(bool forced) override;
    Status reboot(bool forced) override;
    Status suspend(bool forced) override;
    Status hibernate(bool forced) override;
    Status lock_session() override;
    Status terminate_session() override;

private:
    Status change_power_state(const char* method, bool forced);
    Status call_own_session(const char* method);

    GDBusConnection* m_connection;
};

} // namespace velmora
