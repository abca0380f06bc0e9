#include "system/notifier.h"

#include "platform/console.h"
#include "settings/settings_store.h"

#include <utility>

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

    report_failure(shown.error());
    m_fallback.show(title, body);
}

bool Notifier::show_warning(const WarningNotice& notice, std::function<void(WarningAnswer)> answer) {
    if (!m_settings.load_settings().notifications)
        return false;

    Status shown = m_service.show_warning(notice, std::move(answer));
    if (shown)
        return true;
    report_failure(shown.error());
    m_fallback.show(notice.title, notice.body_without_buttons);
    return true;
}

void Notifier::withdraw_warning() {
    m_service.withdraw_warning();
}

void Notifier::report_failure(const std::string& error) {
    // The line names the desktop's service before its own error text; the fallback's fate is never known.
    m_console.error_line("Failed to show toast notification: " + error + ". Using " +
                         std::string(m_fallback.name()) + ".");
}

} // namespace velmora
