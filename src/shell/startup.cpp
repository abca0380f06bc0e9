#include "shell/startup.h"

#include "shell/app.h"

namespace velmora {

void run_setup(App& app) {
    // The tray is built from this read (its labels follow `language`); a failed build is a warning on the
    // standard error stream and the program carries on without a tray.
    [[maybe_unused]] const AppSettings tray_settings = app.settings().load_settings();

    // Read again so that the window preferences are the stored ones at this moment. The window exists
    // before setup runs; its errors are ignored, and a failed always-on-top still lets a start minimized
    // hide.
    const AppSettings settings = app.settings().load_settings();
    static_cast<void>(app.window().set_always_on_top(settings.always_on_top));
    if (settings.run_minimized)
        static_cast<void>(app.window().hide());

    // The worker starts before the restore: its passes only act on a running timer, and the restore sets
    // the timer under the timer lock, so either may come first.
    app.start_worker();

    // A restored timer is reported to the page at once; the tray (when it exists) is refreshed with the
    // resulting state either way, so it shows its idle texts from the start.
    if (auto restored = app.timer_operations().restore_timer())
        app.events().emit("timer-tick", to_json(*restored));
}

} // namespace velmora
