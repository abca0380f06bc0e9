// systemd-logind's D-Bus interface (org.freedesktop.login1 on the system bus), reached through GDBus.

#include "platform/linux/logind_power.h"

#include <string>
#include <utility>

namespace velmora {

namespace {

constexpr const char* login1_name = "org.freedesktop.login1";
constexpr const char* manager_path = "/org/freedesktop/login1";
constexpr const char* manager_interface = "org.freedesktop.login1.Manager";
constexpr const char* session_interface = "org.freedesktop.login1.Session";

// logind resolves this path per caller: the session the calling process belongs to or, when it belongs to
// none (a program started by the user's service manager rather than inside the login session), the user's
// graphical session. Either way it is the session the person at this program is using.
constexpr const char* own_session_path = "/org/freedesktop/login1/session/auto";

// Flags of the Manager's *WithFlags methods.
constexpr guint64 root_check_inhibitors = guint64{1} << 0; // SD_LOGIND_ROOT_CHECK_INHIBITORS, systemd 248
constexpr guint64 skip_inhibitors = guint64{1} << 4;       // SD_LOGIND_SKIP_INHIBITORS, systemd 257

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A method call with no answer but success or an error. `parameters` may be floating; it is consumed.
//
// No call allows interactive authorization: an action often runs when a timer ends with nobody at the screen,
// and its caller waits for the answer, so a polkit prompt would stall it; a refusal comes back as an error
// text instead.
ErrorPtr call(GDBusConnection* connection, const char* path, const char* interface, const char* method,
              GVariant* parameters) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection, login1_name, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply)
        g_variant_unref(reply);
    return ErrorPtr(error);
}

bool is_dbus_error(const ErrorPtr& error, GDBusError code) {
    return g_error_matches(error.get(), G_DBUS_ERROR, code);
}

// The text logind (or the bus) gave, without GDBus's "GDBus.Error:<name>: " prefix.
Status failure(ErrorPtr error) {
    g_dbus_error_strip_remote_error(error.get());
    return make_error(error->message);
}

} // namespace

LogindPower::LogindPower(GDBusConnection* connection) : m_connection(g_object_ref(connection)) {}

LogindPower::~LogindPower() {
    g_object_unref(m_connection);
}

Result<std::unique_ptr<LogindPower>> LogindPower::on_system_bus() {
    GError* raw_error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw_error);
    if (!connection)
        return make_error(ErrorPtr(raw_error)->message);
    auto logind = std::make_unique<LogindPower>(connection);
    g_object_unref(connection);
    return logind;
}

Status LogindPower::power_off(bool forced) {
    return change_power_state("PowerOff", forced);
}

Status LogindPower::reboot(bool forced) {
    return change_power_state("Reboot", forced);
}

Status LogindPower::suspend(bool forced) {
    return change_power_state("Suspend", forced);
}

Status LogindPower::hibernate(bool forced) {
    return change_power_state("Hibernate", forced);
}

// Which call honours or skips inhibitors depends on the logind version:
//
// - PowerOff, Reboot, Suspend and Hibernate (b interactive) exist in every version. Up to systemd 256 they
//   let block inhibitors stop unprivileged callers only, and over an inhibitor polkit's "*-ignore-inhibit"
//   action decides.
// - Their *WithFlags forms (t flags; systemd 248) take the interactivity from the message header instead.
//   SD_LOGIND_ROOT_CHECK_INHIBITORS makes inhibitors bind privileged callers too. SD_LOGIND_SKIP_INHIBITORS
//   (systemd 257, which also made block inhibitors bind everyone) overrides them, again subject to polkit.
//   A logind that does not know a flag bit refuses the call with InvalidArgs.
//
// Honouring inhibitors is therefore *WithFlags(ROOT_CHECK_INHIBITORS): the request yields to an inhibitor
// even when the program runs as root. Skipping them is *WithFlags(SKIP_INHIBITORS); a logind that refuses
// that flag (Debian 12 has systemd 252) gets *WithFlags(0), its strongest request, where inhibitors do not
// bind a privileged caller and polkit decides for the others. A logind without the *WithFlags methods
// (UnknownMethod) gets the plain method with interactive false.
Status LogindPower::change_power_state(const char* method, bool forced) {
    const std::string with_flags = std::string(method) + "WithFlags";
    ErrorPtr error = call(m_connection, manager_path, manager_interface, with_flags.c_str(),
                          g_variant_new("(t)", forced ? skip_inhibitors : root_check_inhibitors));
    if (error && forced && is_dbus_error(error, G_DBUS_ERROR_INVALID_ARGS))
        error = call(m_connection, manager_path, manager_interface, with_flags.c_str(),
                     g_variant_new("(t)", guint64{0}));
    if (error && is_dbus_error(error, G_DBUS_ERROR_UNKNOWN_METHOD))
        error = call(m_connection, manager_path, manager_interface, method, g_variant_new("(b)", FALSE));
    if (error)
        return failure(std::move(error));
    return Status::success();
}

Status LogindPower::lock_session() {
    return call_own_session("Lock");
}

Status LogindPower::terminate_session() {
    return call_own_session("Terminate");
}

Status LogindPower::call_own_session(const char* method) {
    if (ErrorPtr error = call(m_connection, own_session_path, session_interface, method, nullptr))
        return failure(std::move(error));
    return Status::success();
}

} // namespace velmora
