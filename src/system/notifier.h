#pragma once

// All notifications of the program go through notify(): the user's setting decides, the desktop's service
// shows it, and when the service fails the fallback is started without waiting. Never reports a failure.

#include <string>
#include <string_view>

namespace velmora {

class Console;
class NotificationService;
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

private:
    const SettingsStore& m_settings;
    NotificationService& m_service;
    NotificationFallback& m_fallback;
    Console& m_console;
};

} // namespace velmora
