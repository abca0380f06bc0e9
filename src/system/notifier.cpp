#include "system/notifier.h"

#include "platform/console.h"
#include "platform/notification_service.h"
#include "settings/settings_store.h"

namespace velmora {

Notifier::Notifier(const SettingsStore& settings, NotificationService& service,
                   NotificationFallback& fallback, Console& console)
    : m_settings(settings), m_service(service), m_fallback(fallback), m_console(console) {}

void Notifier::notify(const std::string& title, const std::string& body) {
    // The setting is read at every call, so switching notifications off silences the very next one.
    if (!m_settings.load_settings().notifications)
        return;

    Status shown = m_service.show(title, body);
    if (shown)
        return;

    // The line names the desktop's service before its own error text; the fallback's fate is never known.
    m_console.error_line("Failed to show toast notification: " + shown.error() + ". Using " +
                         std::string(m_fallback.name()) + ".");
    m_fallback.show(title, body);
}

} // namespace velmora
