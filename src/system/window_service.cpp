#include "system/window_service.h"

#include "platform/window.h"
#include "settings/settings_store.h"
#include "system/screen_off_lock.h"

namespace velmora {

void show_window(MainWindow& window) {
    static_cast<void>(window.show());
    static_cast<void>(window.focus());
}

Status minimize_window(MainWindow& window) {
    return window.minimize();
}

Status drag_window(MainWindow& window) {
    return window.start_drag();
}

Status set_always_on_top(MainWindow& window, bool on_top) {
    return window.set_always_on_top(on_top);
}

Status close_window(MainWindow& window, const SettingsStore& settings, ScreenOffLock& screen_off_lock) {
    // The lock ends before the window goes away, so the display is never left dark behind a hidden or
    // closed window.
    static_cast<void>(screen_off_lock.screen_off_lock_off());
    // The preference is read at the moment of the click, so a change saved a moment ago already counts.
    if (settings.load_settings().hide_on_close)
        return window.hide();
    return window.close();
}

} // namespace velmora
