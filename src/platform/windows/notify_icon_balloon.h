#pragma once

// Shell_NotifyIconW balloons (NIF_INFO): desktop notifications shown from the tray's own icon.

#include "platform/notification_service.h"

#include <string>

namespace velmora {

class NotifyIconTray;

// The notification service of the Windows program. The icon the tray already shows carries each
// notification, which Windows 10 and later show as a toast of this program, so no process is started for
// it. While the icon does not exist (the tray could not be built), and for an empty body, it answers an
// error, and notify() starts its PowerShell fallback instead, so no notification is lost.
class NotifyIconBalloons final : public NotificationService {
public:
    // `tray` must outlive this object.
    NotifyIconBalloons(NotifyIconTray& tray, std::string icon_id)
        : m_tray(tray), m_icon_id(std::move(icon_id)) {}

    Status show(const std::string& title, const std::string& body) override;

private:
    NotifyIconTray& m_tray;
    std::string m_icon_id;
};

} // namespace velmora
