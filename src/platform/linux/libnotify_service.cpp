// libnotify: desktop notifications over D-Bus (notify_init, notify_notification_show, actions).

#include "platform/linux/libnotify_service.h"

#include <libnotify/notify.h>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

// libnotify keeps one process-wide connection and application name, and is not safe to enter from two
// threads at once.
std::mutex& library_lock() {
    static std::mutex lock;
    return lock;
}

// Initialised on first use; a failed initialisation is tried again with the next notification. With the
// library lock held.
bool ensure_initialised() {
    return notify_is_initted() || notify_init("Velmora");
}

Status shown_or_error(gboolean shown, GError* error) {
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

bool server_offers(const char* capability) {
    GList* capabilities = notify_get_server_caps();
    bool found = false;
    for (GList* item = capabilities; item != nullptr; item = item->next) {
        if (g_strcmp0(static_cast<const char*>(item->data), capability) == 0)
            found = true;
    }
    g_list_free_full(capabilities, g_free);
    return found;
}

// The body as the server should show it. A server with body markup reads `<`, `>` and `&` as markup, so a
// task's title such as "<b>Tom & Jerry</b>" is escaped and shows as typed; other servers show the text as
// it is and must get it unescaped.
std::string shown_body(const std::string& body) {
    if (!server_offers("body-markup"))
        return body;
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    std::string text = escaped;
    g_free(escaped);
    return text;
}

// What one button of a warning does; owned by the notification, which frees it with the action.
struct ButtonAnswer {
    LibnotifyService::JobSubmitter submit;
    std::function<void(WarningAnswer)> answer;
    WarningAnswer which;
};

void on_button(NotifyNotification*, char*, gpointer data) {
    const auto* button = static_cast<const ButtonAnswer*>(data);
    // The answer changes the timer, which waits for the tray and the window: never on this loop.
    button->submit([answer = button->answer, which = button->which] { answer(which); });
}

void free_button(gpointer data) {
    delete static_cast<ButtonAnswer*>(data);
}

void add_button(NotifyNotification* notification, const char* id, const std::string& label,
                const LibnotifyService::JobSubmitter& submit,
                const std::function<void(WarningAnswer)>& answer, WarningAnswer which) {
    notify_notification_add_action(notification, id, label.c_str(), on_button,
                                   new ButtonAnswer{submit, answer, which}, free_button);
}

} // namespace

LibnotifyService::LibnotifyService()
    : LibnotifyService([](const std::function<Status()>& operation) { return operation(); },
                       [](std::function<void()> job) { job(); }) {}

LibnotifyService::LibnotifyService(MainLoopRunner on_main_loop, JobSubmitter submit)
    : m_on_main_loop(std::move(on_main_loop)), m_submit(std::move(submit)) {}

LibnotifyService::~LibnotifyService() {
    if (m_warning != nullptr)
        g_object_unref(m_warning);
}

Status LibnotifyService::show(const std::string& title, const std::string& body) {
    std::lock_guard guard(library_lock());
    if (!ensure_initialised())
        return make_error("The notification library could not be initialised");

    NotifyNotification* notification =
        notify_notification_new(title.c_str(), shown_body(body).c_str(), nullptr);
    if (notification == nullptr)
        return make_error("The notification could not be created");
    GError* error = nullptr;
    gboolean shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    return shown_or_error(shown, error);
}

Status LibnotifyService::show_warning(const WarningNotice& notice,
                                      std::function<void(WarningAnswer)> answer) {
    return m_on_main_loop([&]() -> Status {
        std::lock_guard guard(library_lock());
        if (!ensure_initialised())
            return make_error("The notification library could not be initialised");
        close_warning();

        // A server without actions would show no buttons: its text says how to postpone instead.
        const bool buttons = server_offers("actions");
        const std::string body = shown_body(buttons ? notice.body : notice.body_without_buttons);
        NotifyNotification* notification =
            notify_notification_new(notice.title.c_str(), body.c_str(), nullptr);
        if (notification == nullptr)
            return make_error("The notification could not be created");
        // It stays until it is answered, withdrawn or the action happens.
        notify_notification_set_urgency(notification, NOTIFY_URGENCY_CRITICAL);
        notify_notification_set_timeout(notification, NOTIFY_EXPIRES_NEVER);
        if (buttons) {
            add_button(notification, "postpone", notice.postpone_label, m_submit, answer,
                       WarningAnswer::postpone);
            add_button(notification, "cancel", notice.cancel_label, m_submit, answer, WarningAnswer::cancel);
        }
        GError* error = nullptr;
        const gboolean shown = notify_notification_show(notification, &error);
        if (!shown) {
            g_object_unref(notification);
            return shown_or_error(shown, error);
        }
        // Kept, because libnotify delivers a button only to a notification that still exists.
        m_warning = notification;
        return Status::success();
    });
}

void LibnotifyService::withdraw_warning() {
    static_cast<void>(m_on_main_loop([this]() -> Status {
        std::lock_guard guard(library_lock());
        close_warning();
        return Status::success();
    }));
}

void LibnotifyService::close_warning() {
    if (m_warning == nullptr)
        return;
    // One the server has closed already (answered or dismissed) is unknown to it now: that error is moot.
    static_cast<void>(notify_notification_close(m_warning, nullptr));
    g_object_unref(m_warning);
    m_warning = nullptr;
}

} // namespace velmora
