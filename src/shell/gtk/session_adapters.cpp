// The one place that looks at the desktop session and picks the adapters.

#include "shell/gtk/session_adapters.h"

#include "platform/linux/x11/x11_display.h"
#include "platform/linux/x11/x11_idle.h"
#include "platform/linux/x11/xinput_watcher.h"
#include "platform/linux/x11/xtest_user_presence.h"
#include "platform/linux/x11/xtest_volume_keys.h"
#include "platform/unavailable_facilities.h"
#include "shell/gtk/blackout_windows.h"

#include <utility>

namespace velmora {

namespace {

constexpr const char* k_no_display_power =
    "This desktop offers no way for programs to switch the display off";

class NoVolumeKeys final : public VolumeKeys {
public:
    void press_volume_down(std::uint32_t) override {}
};

SessionAdapters x11_adapters() {
    SessionAdapters adapters;
    adapters.type = SessionType::x11;
    adapters.idle = std::make_unique<X11IdleSource>();
    adapters.display = std::make_unique<X11Display>();
    adapters.input_hooks = std::make_unique<XInputWatcher>();
    adapters.user_presence = std::make_unique<XTestUserPresence>();
    adapters.volume_keys = std::make_unique<XTestVolumeKeys>();
    return adapters;
}

SessionAdapters wayland_adapters(GDBusConnection*, const MainThread& main_thread) {
    SessionAdapters adapters;
    adapters.type = SessionType::wayland;
    adapters.idle = std::make_unique<NoIdleSource>();
    adapters.display = std::make_unique<NoDisplayPower>(k_no_display_power);
    auto blackout = std::make_unique<BlackoutWindows>(main_thread);
    adapters.shut_down = [windows = blackout.get()] { windows->shut_down(); };
    adapters.input_hooks = std::move(blackout);
    adapters.user_presence = std::make_unique<NoUserPresence>();
    adapters.volume_keys = std::make_unique<NoVolumeKeys>();
    return adapters;
}

} // namespace

SessionAdapters pick_session_adapters(const SessionEnvironment& environment, GDBusConnection* session_bus,
                                      const MainThread& main_thread) {
    switch (session_type(environment)) {
    case SessionType::x11:
        return x11_adapters();
    case SessionType::wayland:
        return wayland_adapters(session_bus, main_thread);
    case SessionType::none:
        break;
    }
    SessionAdapters adapters = wayland_adapters(session_bus, main_thread);
    adapters.type = SessionType::none;
    return adapters;
}

} // namespace velmora
