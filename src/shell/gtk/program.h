#pragma once

// The Linux program's parts: the App with the Linux adapters, the window "main" and the page channel.

#include "platform/linux/libnotify_service.h"
#include "platform/linux/logind_keep_awake.h"
#include "platform/linux/proc_process_watch.h"
#include "platform/linux/process_runner.h"
#include "platform/linux/pulse_volume.h"
#include "platform/linux/stdio_console.h"
#include "platform/linux/system_clock.h"
#include "platform/linux/xdg_autostart.h"
#include "platform/linux/xdg_data_location.h"
#include "platform/logind.h"
#include "platform/scheduler.h"
#include "shell/app.h"
#include "shell/background_launch.h"
#include "shell/command_line.h"
#include "shell/command_queue.h"
#include "shell/command_table.h"
#include "shell/gtk/automation_display.h"
#include "shell/gtk/gtk_main_window.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_thread_call.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_face_picture.h"
#include "shell/gtk/session_adapters.h"
#include "shell/gtk/status_notifier_tray.h"
#include "shell/page_face.h"
#include "shell/page_protocol.h"
#include "system/detached_thread.h"
#include "system/notification_fallbacks.h"

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <webkit2/webkit2.h>

namespace velmora {

// Built once, on the main thread of the primary instance, and never destroyed: the background worker that
// setup starts holds on to the App for the life of the process.
class Program {
public:
    // Creates the App (and so the shared timer), builds the window "main" with the page, runs the setup
    // routine, then shows the window unless setup asked for it hidden. `hidden`: the window stays in the
    // tray whatever the settings say (a launch with a timer option), and the page waits until it is shown.
    Program(GtkApplication* application, bool automation, bool hidden = false);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Ends the event loop from any thread, so the program exits with code 0.
    void quit();

    // A later launch of the program: show the window, un-minimize it and focus it; errors are ignored.
    void bring_forward();

    // Main thread: runs a launch's command or status request through the command table on the command queue,
    // then hands the answer to `done` back on the main thread.
    void answer_launch(CommandLineRequest request, std::function<void(const CommandLineAnswer&)> done);

    // Main thread, after the event loop has ended: window calls fail from now on and the command thread
    // stops after its current command.
    void shut_down();

private:
    static void on_view_destroy(GtkWidget* view, gpointer self);
    Display& app_display(bool automation);
    // Main thread, each time the page is about to load: hands the page the stored settings and paints the
    // window in their theme.
    void prepare_page_load();
    // Main thread: the page for the window, loading; and its end, with its web processes.
    GtkWidget* build_page();
    void release_page(GtkWidget* view);
    // Main thread: the page's face for a show while the next page loads (see PageFace), or null.
    GtkWidget* page_face();
    // Main thread: ends a view let go and its web processes.
    static void end_view(GtkWidget* stage, WebKitWebContext* context);
    // Main thread: what the page's look follows now (see page_face_key).
    Json face_key();
    // Main thread: keeps the face taken of the last page, in the program and in the user's cache for the next
    // start, or forgets it there too.
    void keep_face(std::unique_ptr<PageFacePicture> picture, const PageFacePicture::Look& look, Json key);
    // Main thread: the face the last run kept, if it shows the timer as it is now (as the current state and
    // settings say).
    void load_face();

    GtkApplication* m_application;
    MainThread m_main_thread;
    SystemClock m_clock;
    SystemTimeZone m_zone;
    XdgDataLocation m_data;
    XdgAutostart m_autostart;
    // Events for the page; the App emits through them.
    PageEvents m_events;
    GtkMainWindow m_window;
    StdioConsole m_console;
    PosixProcessRunner m_processes;
    GDBusConnection* m_system_bus;
    LogindKeepAwake m_keep_awake;
    std::unique_ptr<Logind> m_logind;
    // Not owned by anyone else; null without a session bus.
    GDBusConnection* m_session_bus;
    // What this desktop session offers for idle time, display power, Smart Screen Off and volume keys.
    SessionAdapters m_session;
    AutomationDisplay m_automation_display{m_console, m_clock};
    // The default output's volume through the sound server, found through libpulse's own environment
    // (PULSE_SERVER, the user's runtime folder); connected on the first volume step or reading.
    PulseVolume m_system_volume;
    ProcProcessWatch m_process_watch;
    // What the App drives: in automation mode the recorder, otherwise the monitor's power.
    Display& m_app_display;
    // The warning's notification lives on the main loop, where libnotify hears of its buttons; the buttons'
    // answers run on the command queue, like the tray's clicks.
    MainThreadCalls m_notification_calls{m_main_thread, "The program is closing"};
    LibnotifyService m_notifications{
        [calls = m_notification_calls](const std::function<Status()>& operation) {
            return calls.run(operation);
        },
        [this](std::function<void()> job) { m_queue.submit(std::move(job)); }};
    NotifySendFallback m_notification_fallback;
    // The scheduler reads dry_run and forced_shutdown through a settings store of its own: the store is a
    // stateless view of settings.json, so it always agrees with the App's.
    SettingsStore m_scheduler_settings;
    std::unique_ptr<Scheduler> m_scheduler;
    // Clicks on the tray run on the command queue, like the page's commands: the tray's handlers wait for
    // the window, which waits for the main thread.
    StatusNotifierTray m_tray_host{m_main_thread,
                                   [this](std::function<void()> job) { m_queue.submit(std::move(job)); }};
    StdThreadStarter m_threads;
    StdSleeper m_sleeper;
    App m_app;
    CommandTable m_commands;
    CommandQueue m_queue;
    PageCalls m_calls;
    PageBridge m_bridge{m_calls};
    bool m_automation;
    BackgroundLaunch m_background_launch;
    WebKitUserContentManager* m_page_content = nullptr;
    // Null while the window has no page.
    WebKitWebContext* m_context = nullptr;
    WebKitWebView* m_view = nullptr;
    GtkWindow* m_main_window = nullptr;
    // The last page's face while no page is there, and the widget showing it, if one does.
    PageFace m_face;
    std::filesystem::path m_face_file;
    std::unique_ptr<PageFacePicture> m_face_picture;
    GtkWidget* m_face_widget = nullptr;
    // Counts pages built and let go: pictures taken of a page that a newer one followed are not kept.
    unsigned m_page_generation = 0;
    // Whether a page has been built in this run, or the last run's face looked for.
    bool m_had_page = false;
};

} // namespace velmora
