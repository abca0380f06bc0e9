// GLib's process spawning and the session bus's NameHasOwner, for a launch that starts the program apart.

#include "shell/gtk/background_start.h"

#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr auto k_poll_interval = std::chrono::milliseconds(20);

void leave_session(gpointer) {
    // Runs between fork and exec: only async-signal-safe calls. A new session has no controlling terminal.
    setsid();
}

// The program's end as a text, when `pid` has ended (and is then reaped).
std::optional<std::string> ended(GPid pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return std::nullopt;
    if (WIFEXITED(status))
        return "it ended with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "it was ended by signal " + std::to_string(WTERMSIG(status));
    return "it ended";
}

} // namespace

bool session_name_has_owner(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

Status start_in_background(const char* argument, const char* name, std::chrono::milliseconds limit) {
    gchar* program = g_file_read_link("/proc/self/exe", nullptr);
    if (program == nullptr)
        return make_error("Velmora could not start: its own program file cannot be found");
    gchar* argv[] = {program, const_cast<gchar*>(argument), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    // Standard input comes from /dev/null unless inherited; descriptors beyond the three are closed.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    const bool spawned =
        g_spawn_async(nullptr, argv, nullptr, flags, leave_session, nullptr, &pid, &error) != FALSE;
    g_free(program);
    if (!spawned) {
        std::string text = "Velmora could not start: " + std::string(error->message);
        g_error_free(error);
        return make_error(text);
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (session_name_has_owner(name))
            return Status::success();
        // A program that finds another one running ends at once, leaving the name to that one.
        if (std::optional<std::string> end = ended(pid); end && !session_name_has_owner(name))
            return make_error("Velmora could not start: " + *end + " (start it without options to see why)");
        if (std::chrono::steady_clock::now() > deadline)
            return make_error(
                "Velmora did not start within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " seconds");
        g_usleep(static_cast<gulong>(std::chrono::microseconds(k_poll_interval).count()));
    }
}

} // namespace velmora
