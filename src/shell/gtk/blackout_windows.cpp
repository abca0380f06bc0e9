// Smart Screen Off's input on Wayland sessions: a black fullscreen GTK window of ours on every monitor.

#include "shell/gtk/blackout_windows.h"

#include "shell/gtk/signal_connect.h"

#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr const char* k_main_loop_ended = "the program is ending";

// The windows of one watch. Lives on the main thread: every member is touched there only, except through
// request_stop's post.
class BlackoutWatch final : public InputWatch {
public:
    BlackoutWatch(InputDecider& decider, const MainThread& main_thread, MainThreadCalls calls)
        : m_decider(decider), m_main_thread(main_thread), m_calls(std::move(calls)) {}

    ~BlackoutWatch() override;

    BlackoutWatch(const BlackoutWatch&) = delete;
    BlackoutWatch& operator=(const BlackoutWatch&) = delete;

    // Main thread.
    void show() {
        GdkDisplay* display = gdk_display_get_default();
        GdkScreen* screen = gdk_screen_get_default();
        const int monitors = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
        for (int monitor = 0; monitor < std::max(monitors, 1); ++monitor)
            m_windows.push_back(make_window(screen, monitors > 0 ? monitor : -1));
        for (GtkWidget* window : m_windows) {
            gtk_widget_show_all(window);
            gdk_window_set_cursor(
                gtk_widget_get_window(window),
                gdk_cursor_new_for_display(gtk_widget_get_display(window), GDK_BLANK_CURSOR));
        }
        // The first monitor's window takes the keyboard, so that the key that ends the lock reaches it.
        if (!m_windows.empty())
            gtk_window_present(GTK_WINDOW(m_windows.front()));
    }

    void request_stop() override {
        {
            std::lock_guard guard(m_stop_lock);
            if (m_stop_requested)
                return;
            m_stop_requested = true;
        }
        // The windows go on the main thread, possibly from inside one of their own event handlers, so they
        // are destroyed from a later iteration of the loop. The destructor makes sure of it in any case.
        auto alive = m_alive;
        m_main_thread.post([this, alive] {
            if (*alive)
                destroy_windows();
        });
    }

private:
    GtkWidget* make_window(GdkScreen* screen, int monitor) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "Velmora");
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
        gtk_widget_set_app_paintable(window, TRUE);
        gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                          GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                          GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
        connect(window, "draw", on_draw, this);
        connect(window, "motion-notify-event", on_motion, this);
        connect(window, "button-press-event", on_button, this);
        connect(window, "button-release-event", on_button, this);
        connect(window, "scroll-event", on_scroll, this);
        connect(window, "key-press-event", on_key, this);
        connect(window, "key-release-event", on_key, this);
        if (monitor >= 0)
            gtk_window_fullscreen_on_monitor(GTK_WINDOW(window), screen, monitor);
        else
            gtk_window_fullscreen(GTK_WINDOW(window));
        return window;
    }

    void destroy_windows() {
        *m_alive = false;
        std::vector<GtkWidget*> windows = std::move(m_windows);
        m_windows.clear();
        for (GtkWidget* window : windows)
            gtk_widget_destroy(window);
    }

    bool stopped() {
        std::lock_guard guard(m_stop_lock);
        return m_stop_requested;
    }

    static gboolean on_draw(GtkWidget*, cairo_t* cairo, gpointer) {
        cairo_set_source_rgb(cairo, 0, 0, 0);
        cairo_paint(cairo);
        return TRUE;
    }

    static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self) {
        auto& watch = *static_cast<BlackoutWatch*>(self);
        if (!watch.stopped())
            static_cast<void>(watch.m_decider.on_pointer(PointerInput::motion));
        return TRUE;
    }

    static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self) {
        auto& watch = *static_cast<BlackoutWatch*>(self);
        if (!watch.stopped())
            static_cast<void>(watch.m_decider.on_pointer(event->type == GDK_BUTTON_RELEASE
                                                             ? PointerInput::button_release
                                                             : PointerInput::button_press));
        return TRUE;
    }

    static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
        auto& watch = *static_cast<BlackoutWatch*>(self);
        if (watch.stopped())
            return TRUE;
        const bool horizontal = event->direction == GDK_SCROLL_LEFT || event->direction == GDK_SCROLL_RIGHT ||
                                (event->direction == GDK_SCROLL_SMOOTH && event->delta_y == 0.0);
        static_cast<void>(watch.m_decider.on_pointer(horizontal ? PointerInput::horizontal_wheel
                                                                : PointerInput::vertical_wheel));
        return TRUE;
    }

    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self) {
        auto& watch = *static_cast<BlackoutWatch*>(self);
        if (!watch.stopped())
            static_cast<void>(
                watch.m_decider.on_key(event->type == GDK_KEY_RELEASE ? KeyInput::release : KeyInput::press));
        return TRUE;
    }

    InputDecider& m_decider;
    const MainThread& m_main_thread;
    MainThreadCalls m_calls;
    std::vector<GtkWidget*> m_windows;
    // Shared with posted work that may run after this watch is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::mutex m_stop_lock;
    bool m_stop_requested = false;
};

// GCC 12 at -O3 takes the std::function that MainThreadCalls builds on the stack for a heap object here
// (-Wfree-nonheap-object, a false positive fixed in later versions).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
BlackoutWatch::~BlackoutWatch() {
    // Inline on the main thread, otherwise waited for; after the loop has ended GTK is gone with it.
    static_cast<void>(m_calls.run([this]() -> Result<bool> {
        destroy_windows();
        return true;
    }));
}
#pragma GCC diagnostic pop

} // namespace

BlackoutWindows::BlackoutWindows(const MainThread& main_thread)
    : m_main_thread(main_thread), m_calls(main_thread, k_main_loop_ended) {}

Result<std::unique_ptr<InputWatch>> BlackoutWindows::start(InputDecider& decider) {
    return m_calls.run([&]() -> Result<std::unique_ptr<InputWatch>> {
        auto watch = std::make_unique<BlackoutWatch>(decider, m_main_thread, m_calls);
        watch->show();
        return std::unique_ptr<InputWatch>(std::move(watch));
    });
}

} // namespace velmora
