// The Linux program's parts: the App with the Linux adapters, the window "main" and the page channel.

#include "shell/gtk/program.h"

#include "core/atomic_file.h"
#include "platform/linux/gnome/mutter_virtual_monitors.h"
#include "platform/linux/logind_power.h"
#include "platform/linux/systemd_unit_folder.h"
#include "shell/gtk/app_icon.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/web_window.h"
#include "shell/page_startup.h"
#include "shell/startup.h"
#include "system/linux_power_actions.h"
#include "tasks/scheduler/systemd_scheduler.h"
#include "tasks/scheduler/unavailable_scheduler.h"
#include "timer/timer_engine.h"

#include <exception>
#include <malloc.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace velmora {

namespace {

// This build of the program, as the file it runs from: a face kept by another build may show another page.
const std::string& build_identity() {
    static const std::string identity = [] {
        struct stat file {};
        if (stat("/proc/self/exe", &file) != 0)
            return std::string(VELMORA_VERSION);
        return std::string(VELMORA_VERSION) + "/" + std::to_string(file.st_size) + "/" +
               std::to_string(file.st_mtim.tv_sec) + "." + std::to_string(file.st_mtim.tv_nsec);
    }();
    return identity;
}

constexpr std::string_view k_platform = "linux";

// How long the window waits for the page's first state before it is shown all the same, counted from the
// start of the page's load: a page that works is ready well within it on a warm start, and a broken page
// still shows a window soon.
constexpr guint k_page_time_limit_ms = 2000;

// How long the window stays hidden before its page and web processes are let go: long enough that a quick
// hide and show stays instant, short enough that a window in the tray soon costs no page at all.
constexpr guint k_page_release_ms = 15000;

// The login manager when the system bus cannot be reached: every call fails with the bus's own text.
class UnreachableLogind final : public Logind {
public:
    explicit UnreachableLogind(std::string reason) : m_reason(std::move(reason)) {}
    Status power_off(bool) override { return refused(); }
    Status reboot(bool) override { return refused(); }
    Status suspend(bool) override { return refused(); }
    Status hibernate(bool) override { return refused(); }
    Status lock_session() override { return refused(); }
    Status terminate_session() override { return refused(); }

private:
    Status refused() const { return make_error(m_reason); }
    std::string m_reason;
};

std::unique_ptr<Logind> connect_logind() {
    auto logind = LogindPower::on_system_bus();
    if (!logind)
        return std::make_unique<UnreachableLogind>(logind.error());
    return std::move(logind).value();
}

// systemd user timers in the user's unit folder; without a configuration folder there is nowhere to put
// them, and every scheduler operation is refused instead.
std::unique_ptr<Scheduler> make_scheduler(ProcessRunner& processes, const SettingsStore& settings,
                                          const Clock& clock, const TimeZone& zone) {
    auto folder = systemd_user_unit_folder_from_environment();
    if (!folder)
        return std::make_unique<UnavailableScheduler>();
    return std::make_unique<SystemdScheduler>(*folder, processes, settings, clock, zone);
}

} // namespace

Program::Program(GtkApplication* application, bool automation, bool hidden)
    : m_application(application), m_data(XdgDataLocation::from_environment()),
      m_autostart(XdgAutostart::from_environment()),
      m_events([this](std::function<void()> job) { m_main_thread.post(std::move(job)); },
               [this](const std::string& event, const std::string& payload) {
                   if (m_view != nullptr)
                       deliver_page_event(m_view, event, payload);
               }),
      m_window(m_main_thread), m_system_bus(LogindKeepAwake::connect_system_bus()),
      m_keep_awake(m_system_bus), m_logind(connect_logind()),
      m_session_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
      m_session(pick_session_adapters(SessionEnvironment::from_process(), m_session_bus, m_main_thread,
                                      m_keep_awake)),
      m_app_display(app_display(automation)), m_notification_fallback(m_processes),
      m_scheduler_settings(m_data, m_autostart),
      m_scheduler(make_scheduler(m_processes, m_scheduler_settings, m_clock, m_zone)),
      m_app(Platform{m_clock,
                     m_zone,
                     m_data,
                     m_autostart,
                     m_events,
                     m_window,
                     m_console,
                     *m_session.keep_awake,
                     *m_session.idle,
                     m_process_watch,
                     m_system_volume,
                     nullptr,
                     m_app_display,
                     *m_session.input_hooks,
                     *m_session.user_presence,
                     m_threads,
                     m_sleeper,
                     m_notifications,
                     m_notification_fallback,
                     *m_scheduler,
                     m_tray_host,
                     [this] { quit(); },
                     [this](const SettingsStore& settings) -> std::unique_ptr<PowerActions> {
                         return std::make_unique<LinuxPowerActions>(*m_logind, m_app_display, settings,
                                                                    m_threads, m_sleeper);
                     }}),
      m_commands(m_app),
      m_calls(
          m_commands, m_queue, m_window, m_events,
          [this](std::function<void()> job) { m_main_thread.post(std::move(job)); },
          PageReports{[this] { m_window.page_ready(); },
                      [this](PageTheme theme) {
                          if (m_view != nullptr)
                              set_page_background(m_main_window, m_view, page_background(theme));
                      }}),
      m_automation(automation), m_background_launch(hidden) {
    // Every window and the tray item show the logo; the tray takes it from the default icon.
    set_default_window_icon();
    // One channel for every page the window builds.
    m_page_content = webkit_user_content_manager_new();
    m_bridge.install(m_page_content);
    m_main_window = create_main_window(application);
    // Under automation the page stays for good: the WebDriver session drives that one view.
    m_window.attach(m_main_window, GtkMainWindow::Content{
                                       [this] { return build_page(); },
                                       [this](GtkWidget* view) { release_page(view); }, k_page_time_limit_ms,
                                       automation ? 0 : k_page_release_ms, [this] { return page_face(); }});
    // Every event the page misses while it is gone tells whether its face still shows what the next page
    // will, and a tick moves the face's digits.
    m_events.observe_all([this](const std::string& event, const std::string& payload) {
        m_face.observe(event, payload);
        if (m_face_widget != nullptr)
            gtk_widget_queue_draw(m_face_widget);
    });
    // The page starts loading before setup runs, unless the window starts hidden: then it is built when the
    // window is first shown. Under automation the WebDriver session needs the page from the start.
    if (automation || (!hidden && !m_app.settings().load_settings().run_minimized))
        m_window.build_content_early();

    m_face_file = std::filesystem::path(g_get_user_cache_dir()) / "velmora" / "window_face.json";
    run_setup(m_app);
    if (hidden)
        static_cast<void>(m_window.hide());
    m_window.finish_startup();
}

GtkWidget* Program::build_page() {
    m_page_generation += 1;
    m_had_page = true;
    // The context owns the web and network processes; it goes with the page (see release_page).
    if (m_context == nullptr)
        m_context = create_web_context(m_automation, &m_view);
    m_view = create_web_view(m_context, m_page_content, m_automation, [this] { prepare_page_load(); });
    if (m_automation)
        close_window_with_view(m_view, m_main_window);
    g_signal_connect_data(m_view, "destroy", reinterpret_cast<GCallback>(on_view_destroy), this, nullptr,
                          G_CONNECT_DEFAULT);
    m_bridge.attach(m_view);
    // The view's navigation decision for this load runs prepare_page_load before the page's document exists.
    webkit_web_view_load_uri(m_view, k_page_uri);
    return GTK_WIDGET(m_view);
}

void Program::release_page(GtkWidget* view) {
    m_face.forget();
    m_face_picture.reset();
    // The page is gone for the program from here on: its events are held for the next page, and the view is
    // ended below rather than by its destroy handler, since a new view may be the current one by then.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_view_destroy), this);
    m_bridge.detach();
    m_view = nullptr;
    WebKitWebContext* context = std::exchange(m_context, nullptr);

    // Pictured in an offscreen window of its own, where it is drawn, before it goes.
    GtkWidget* stage = offscreen_stage_for(m_main_window);
    g_object_ref(view);
    if (GtkWidget* parent = gtk_widget_get_parent(view))
        gtk_container_remove(GTK_CONTAINER(parent), view);
    gtk_container_add(GTK_CONTAINER(stage), view);
    g_object_unref(view);
    gtk_widget_show(stage);
    const unsigned generation = m_page_generation;
    PageFacePicture::take(WEBKIT_WEB_VIEW(view), [this, generation, stage, context, key = face_key()](
                                                     std::unique_ptr<PageFacePicture> picture,
                                                     std::optional<PageFacePicture::Look> look) mutable {
        // A newer page has its own look; its release takes its own face. A face left in the file from before
        // is harmless: it is used only while it shows the timer and the settings of that moment.
        if (generation == m_page_generation && picture && look)
            keep_face(std::move(picture), *look, std::move(key));
        end_view(stage, context);
    });
}

void Program::end_view(GtkWidget* stage, WebKitWebContext* context) {
    // Destroying the view and dropping the context ends the web and network processes.
    gtk_widget_destroy(stage);
    if (context != nullptr)
        g_object_unref(context);
    // The page's memory in this process goes back to the system once the processes' connections have closed,
    // rather than staying in the allocator's free lists for a page that may not come back for hours.
    g_timeout_add_seconds(
        2,
        [](gpointer) {
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

GtkWidget* Program::page_face() {
    // A window that has had no page in this run yet (it started hidden) may show the face the last run kept;
    // it is read at this first show, so that it costs nothing while the program waits in the tray.
    if (!m_had_page) {
        m_had_page = true;
        load_face();
    }
    const auto digits = m_face_picture ? m_face.digits_now(face_key()) : std::nullopt;
    if (!digits || !m_face_picture->draws(*digits))
        return nullptr;
    // A window never shown before is filled with its background until the face is first drawn.
    const AppSettings settings = m_app.settings().load_settings();
    set_window_background(
        m_main_window,
        page_background(resolve_page_theme(settings.theme, system_prefers_dark(GTK_WIDGET(m_main_window)))));
    m_face_widget = m_face_picture->widget([this]() -> std::optional<FaceDigits> {
        auto now = m_face.digits_now(face_key());
        if (now && !m_face_picture->draws(*now))
            return std::nullopt;
        return now;
    });
    if (m_face_widget != nullptr)
        g_signal_connect_data(m_face_widget, "destroy",
                              reinterpret_cast<GCallback>(+[](GtkWidget*, gpointer self) {
                                  static_cast<Program*>(self)->m_face_widget = nullptr;
                              }),
                              this, nullptr, G_CONNECT_DEFAULT);
    return m_face_widget;
}

Json Program::face_key() {
    return page_face_key(page_startup_record(k_platform, m_app.settings().load_settings()),
                         system_prefers_dark(GTK_WIDGET(m_main_window)), build_identity());
}

void Program::keep_face(std::unique_ptr<PageFacePicture> picture, const PageFacePicture::Look& look,
                        Json key) {
    if (!m_face.keep(look.timer, look.digits, key))
        return;
    const Json record = {{"key", std::move(key)}, {"picture", picture->to_record()}};
    m_face_picture = std::move(picture);
    // Only a faster first show is lost when the face cannot be kept for the next start.
    if (!m_face_file.empty() && create_private_folders(m_face_file.parent_path()))
        static_cast<void>(write_file_atomically(m_face_file, to_compact_json(record)));
}

void Program::load_face() {
    if (m_face_file.empty())
        return;
    const auto text = read_whole_file(m_face_file);
    const auto record = text ? parse_json_strict(*text) : make_error("none");
    if (!record || !record->is_object() || !record->contains("key") || !record->contains("picture"))
        return;
    auto picture = PageFacePicture::from_record(record->at("picture"));
    gint width = -1;
    gint height = -1;
    gtk_widget_get_size_request(GTK_WIDGET(m_main_window), &width, &height);
    if (!picture || picture->width() != width || picture->height() != height)
        return;
    // The timer as it is now, as a tick would bring it: the face holds only if it shows that timer.
    if (!m_face.keep(picture->look().timer, picture->look().digits, record->at("key")))
        return;
    m_face.observe("timer-tick", to_compact_json(to_json(m_app.timer().snapshot())));
    if (m_face.digits_now(record->at("key")))
        m_face_picture = std::move(picture);
    else
        m_face.forget();
}

Display& Program::app_display(bool automation) {
    // Tests never switch the power of a screen someone looks at: in automation mode the recorder stands in,
    // unless a Wayland session's display darkens nothing real (a headless mutter drives only virtual
    // monitors of its own) or cannot be switched at all (then the tests meet the same refusal as a user).
    // On X11 the recorder always stands in: the tests' Xvfb has no DPMS, and another server may drive a
    // real monitor.
    if (!automation)
        return *m_session.display;
    if (m_session.type == SessionType::wayland &&
        (!m_session.display->check_available() || mutter_drives_only_virtual_monitors(m_session_bus)))
        return *m_session.display;
    return m_automation_display;
}

void Program::prepare_page_load() {
    const AppSettings settings = m_app.settings().load_settings();
    m_bridge.set_startup(page_startup_record(k_platform, settings));
    if (m_view != nullptr) {
        const bool prefers_dark = system_prefers_dark(GTK_WIDGET(m_main_window));
        set_page_background(m_main_window, m_view,
                            page_background(resolve_page_theme(settings.theme, prefers_dark)));
    }
}

void Program::quit() {
    // g_application_quit ends g_application_run with its normal status (0) once the loop sees the request.
    m_main_thread.post([application = m_application] { g_application_quit(G_APPLICATION(application)); });
}

void Program::bring_forward() {
    static_cast<void>(m_window.show());
    static_cast<void>(m_window.unminimize());
    static_cast<void>(m_window.focus());
}

void Program::answer_launch(CommandLineRequest request, std::function<void(const CommandLineAnswer&)> done) {
    m_queue.submit([this, request = std::move(request), done = std::move(done)] {
        CommandLineAnswer answer = velmora::answer_launch(m_app, m_commands, request);
        const bool end = m_background_launch.ends_program(request, answer, m_app.timer().snapshot().status);
        m_main_thread.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
        // After the answer on the main thread, so that it reaches the launch first.
        if (end)
            quit();
    });
}

void Program::on_view_destroy(GtkWidget*, gpointer self) {
    // Events and replies still queued for the page find no view and are dropped.
    auto& program = *static_cast<Program*>(self);
    program.m_bridge.detach();
    program.m_view = nullptr;
}

void Program::shut_down() {
    // A lock left on would keep its watcher and grabs to the end of the process and the display dark.
    static_cast<void>(m_app.screen_off_lock().screen_off_lock_off());
    // A warning left up would offer buttons that nothing answers any more.
    m_notifications.withdraw_warning();
    m_notification_calls.close();
    m_window.detach();
    m_tray_host.shut_down();
    if (m_session.shut_down)
        m_session.shut_down();
    m_bridge.detach();
    m_queue.stop();
}

} // namespace velmora
