#include "shell/startup.h"

#include "core/atomic_file.h"
#include "shell/app.h"

namespace velmora {

void run_setup(App& app) {
    // Writes cut short (a crash, a kill, a power cut) leave their temporary files beside the program's own;
    // this instance is the only writer of the folder, so none of them belongs to a write still under way.
    remove_leftover_temporary_files(app.platform().data.app_data_dir(),
                                    {"settings.json", "tasks.json", "active_schedule.json"});

    // The tray reads `language` for its labels; a failed build is a warning on the standard error stream and
    // the program carries on without a tray.
    if (Status built = app.tray().build(app.platform().tray_host); !built)
        app.console().error_line("Warning: could not setup tray: " + built.error());

    // Read again so that the window preferences are the stored ones at this moment. The window exists
    // before setup runs; its errors are ignored, and a failed always-on-top still lets a start minimized
    // hide.
    const AppSettings settings = app.settings().load_settings();
    static_cast<void>(app.window().set_always_on_top(settings.always_on_top));
    if (settings.run_minimized)
        static_cast<void>(app.window().hide());

    // Task entries whose task the list no longer holds would go on firing power actions nobody sees.
    for (const std::string& name : app.task_commands().remove_orphaned_entries())
        app.console().error_line("Removed the scheduler entry " + name +
                                 ", whose task is no longer in the list");

    // A restored timer is reported to the page at once; the tray is refreshed with the resulting state either
    // way, so its status line shows the refresh texts from the start.
    if (auto restored = app.timer_operations().restore_timer())
        app.events().emit("timer-tick", to_json(*restored));
    app.tray().refresh_tray(app.timer().snapshot());

    // The worker starts last. Setup runs on the window's thread, and a tray refresh from the worker waits for
    // that thread while it holds the tray's entries; a refresh here after the worker had started could wait
    // for the worker in turn.
    app.start_worker();
}

} // namespace velmora
