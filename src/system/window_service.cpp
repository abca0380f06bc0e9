#include "system/window_service.h"

#include "platform/window.h"
#include "settings/settings_store.h"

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

Status close_window(MainWindow& window, const SettingsStore& settings) {
    // The screen-off lock is switched off here, before the window goes away, once that lock exists.
    // The preference is read at the moment of the click, so a change saved a moment ago already counts.
    if (settings.load_settings().hide_on_close)
        return window.hide();
    return window.close();
}

} // namespace velmora
