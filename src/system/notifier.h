#pragma once

// All notifications of the program go through notify(): the user's setting decides, the desktop's service
// shows it, and when the service fails the fallback is started without waiting. Never reports a failure.

#include "platform/notification_service.h"

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

class Console;
class SettingsStore;

// Started when the service fails; never waited for, its failures dropped.
class NotificationFallback {
public:
    virtual ~NotificationFallback() = default;
    virtual void show(const std::string& title, const std::string& body) = 0;
    // How the line before it names it: "native Windows fallback" on Windows; the Linux build names what it
    // really starts.
    virtual std::string_view name() const = 0;
};

class Notifier {
public:
    Notifier(const SettingsStore& settings, NotificationService& service, NotificationFallback& fallback,
             Console& console);
    void notify(const std::string& title, const std::string& body);

    // The timer's last warning, under the same setting: false when notifications are off and nothing was
    // shown. When the service fails, the fallback shows the text without buttons (and the warning counts as
    // shown).
    bool show_warning(const WarningNotice& notice, std::function<void(WarningAnswer)> answer);
    // Closes the warning the service shows, whatever the setting is now.
    void withdraw_warning();

private:
    void report_failure(const std::string& error);

    const SettingsStore& m_settings;
    NotificationService& m_service;
    NotificationFallback& m_fallback;
    Console& m_console;
};

} // namespace velmora
