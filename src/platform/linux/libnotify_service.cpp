// libnotify: desktop notifications over D-Bus (notify_init, notify_notification_show).

#include "platform/linux/libnotify_service.h"

#include <libnotify/notify.h>
#include <mutex>

namespace velmora {

namespace {

// libnotify keeps one process-wide connection and application name, and is not safe to enter from two
// threads at once.
std::mutex& library_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace

Status LibnotifyService::show(const std::string& title, const std::string& body) {
    std::lock_guard guard(library_lock());
    // Initialised on first use; a failed initialisation is tried again with the next notification.
    if (!notify_is_initted() && !notify_init("Velmora"))
        return make_error("The notification library could not be initialised");

    NotifyNotification* notification = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (notification == nullptr)
        return make_error("The notification could not be created");
    GError* error = nullptr;
    gboolean shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (shown)
        return Status::success();

    std::string text = "The notification server did not show the notification";
    if (error != nullptr) {
        // A server's error arrives wrapped in its D-Bus error name; the person reading the line wants the
        // text.
        g_dbus_error_strip_remote_error(error);
        text = error->message;
        g_error_free(error);
    }
    return make_error(text);
}

} // namespace velmora
