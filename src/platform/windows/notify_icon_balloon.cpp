// Shell_NotifyIconW balloons (NIF_INFO): desktop notifications shown from the tray's own icon.

#include "platform/windows/notify_icon_balloon.h"

#include "platform/windows/notify_icon_tray.h"

namespace velmora {

Status NotifyIconBalloons::show(const std::string& title, const std::string& body) {
    return m_tray.show_balloon(m_icon_id, title, body);
}

} // namespace velmora
