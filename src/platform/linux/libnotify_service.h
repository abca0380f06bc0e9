#pragma once

// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus).

#include "platform/notification_service.h"

#include <string>

namespace velmora {

// Shows a notification with a title and a body under the application name "Velmora"; everything else is
// left at the notification server's defaults. Safe to call from any thread: calls into the library are made
// one at a time. The error is the bus's or the server's own text.
class LibnotifyService final : public NotificationService {
public:
    Status show(const std::string& title, const std::string& body) override;
};

} // namespace velmora
