// The GTK 3 toplevel window "main" behind the MainWindow port.

#include "shell/gtk/gtk_main_window.h"

#include "shell/gtk/signal_connect.h"

#include <cmath>
#include <utility>

namespace velmora {

namespace {

constexpr const char* k_window_not_found = "window not found";

const Result<bool> k_done = true;

// How long a face may take to be drawn before the new page is built all the same.
constexpr guint k_face_draw_limit_ms = 200;

} // namespace

GtkWidget* offscreen_stage_for(GtkWindow* window) {
    gint width = -1;
    gint height = -1;
    gtk_widget_get_size_request(GTK_WIDGET(window), &width, &height);
    GtkWidget* stage = gtk_offscreen_window_new();
    gtk_widget_set_size_request(stage, width, height);
    return stage;
}

GtkMainWindow::GtkMainWindow(const MainThread& main_thread) : m_calls(main_thread, k_window_not_found) {}

GtkMainWindow::~GtkMainWindow() {
    stop_source(m_build_wait);
    stop_source(m_page_wait);
    stop_source(m_release_wait);
}

void GtkMainWindow::attach(GtkWindow* window, Content content) {
    m_window = window;
    m_source = std::move(content);
    connect(window, "destroy", on_destroy, this);
    connect(window, "window-state-event", on_window_state, this);
}

void GtkMainWindow::build_content_early() {
    if (m_window != nullptr && m_content == nullptr)
        build_content();
}

void GtkMainWindow::finish_startup() {
    m_setup_done = true;
    settle();
}

void GtkMainWindow::page_ready() {
    stop_source(m_page_wait);
    if (m_content == nullptr)
        return;
    m_page_drawn = true;
    settle();
}

void GtkMainWindow::settle() {
    if (m_window == nullptr || !m_setup_done)
        return;
    GtkWidget* window = GTK_WIDGET(m_window);
    if (!m_wanted) {
        gtk_widget_hide(window);
        stop_source(m_build_wait);
        drop_face();
        // Nothing is drawn for a window nobody sees: offscreen content moves into the hidden window.
        take_content();
        if (m_content != nullptr && m_source.release_after_ms != 0 && m_release_wait == 0)
            m_release_wait = g_timeout_add(m_source.release_after_ms, on_release_time, this);
        return;
    }
    stop_source(m_release_wait);
    if (m_content == nullptr) {
        // Building a page keeps the main loop busy for a while (the first one of a run far longer): with a
        // face up, the page is built once the face has been drawn.
        if (show_face()) {
            if (m_build_wait == 0)
                m_build_wait = g_timeout_add(k_face_draw_limit_ms, on_build_time, this);
            return;
        }
        build_content();
    }
    if (m_stage != nullptr) {
        if (!m_page_drawn)
            return;
        take_content();
        gtk_window_present(m_window);
        return;
    }
    gtk_widget_show(window);
}

void GtkMainWindow::build_content() {
    m_content = m_source.build();
    m_page_drawn = false;
    gtk_widget_add_events(m_content, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    connect(m_content, "button-press-event", on_button_press, this);
    connect(m_content, "button-release-event", on_button_release, this);

    m_stage = offscreen_stage_for(m_window);
    gtk_container_add(GTK_CONTAINER(m_stage), m_content);
    gtk_widget_show(m_content);
    gtk_widget_show(m_stage);
    stop_source(m_page_wait);
    m_page_wait = g_timeout_add(m_source.page_time_limit_ms, on_page_time_up, this);
}

bool GtkMainWindow::show_face() {
    if (m_face != nullptr)
        return true;
    if (!m_source.face)
        return false;
    m_face = m_source.face();
    if (m_face == nullptr)
        return false;
    connect_after(m_face, "draw", on_face_drawn, this);
    gtk_container_add(GTK_CONTAINER(m_window), m_face);
    gtk_widget_show(m_face);
    gtk_window_present(m_window);
    return true;
}

gboolean GtkMainWindow::on_face_drawn(GtkWidget*, cairo_t*, gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    // After this frame has gone out.
    if (window.m_content == nullptr) {
        stop_source(window.m_build_wait);
        window.m_build_wait = g_idle_add(on_build_time, self);
    }
    return FALSE;
}

gboolean GtkMainWindow::on_build_time(gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    window.m_build_wait = 0;
    if (window.m_wanted && window.m_content == nullptr) {
        window.build_content();
        window.settle();
    }
    return G_SOURCE_REMOVE;
}

void GtkMainWindow::drop_face() {
    if (m_face != nullptr)
        gtk_widget_destroy(std::exchange(m_face, nullptr));
}

void GtkMainWindow::take_content() {
    if (m_stage == nullptr)
        return;
    drop_face();
    // Held while it has no parent; WebKit keeps the page and its web process across the move.
    g_object_ref(m_content);
    gtk_container_remove(GTK_CONTAINER(m_stage), m_content);
    gtk_container_add(GTK_CONTAINER(m_window), m_content);
    g_object_unref(m_content);
    gtk_widget_destroy(m_stage);
    m_stage = nullptr;
}

void GtkMainWindow::release_content() {
    stop_source(m_page_wait);
    GtkWidget* content = std::exchange(m_content, nullptr);
    m_page_drawn = false;
    m_press.reset();
    if (content != nullptr)
        m_source.release(content);
    if (m_stage != nullptr) {
        gtk_widget_destroy(m_stage);
        m_stage = nullptr;
    }
}

void GtkMainWindow::stop_source(guint& source) {
    if (source != 0) {
        g_source_remove(source);
        source = 0;
    }
}

gboolean GtkMainWindow::on_page_time_up(gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    window.m_page_wait = 0;
    window.m_page_drawn = true;
    window.settle();
    return G_SOURCE_REMOVE;
}

gboolean GtkMainWindow::on_release_time(gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    window.m_release_wait = 0;
    if (!window.m_wanted)
        window.release_content();
    return G_SOURCE_REMOVE;
}

void GtkMainWindow::detach() {
    stop_source(m_build_wait);
    stop_source(m_page_wait);
    stop_source(m_release_wait);
    // A window gone during start-up takes its content with it, as it would have had it on screen.
    if (m_stage != nullptr) {
        gtk_widget_destroy(m_stage);
        m_stage = nullptr;
    }
    m_window = nullptr;
    m_content = nullptr;
    m_face = nullptr;
    m_press.reset();
    m_calls.close();
}

Result<bool> GtkMainWindow::perform(Operation operation) {
    return m_calls.run([this, &operation]() -> Result<bool> {
        // Before attach there is no window to act on yet.
        if (m_window == nullptr)
            return make_error(k_window_not_found);
        return operation();
    });
}

Status GtkMainWindow::perform_status(Operation operation) {
    auto outcome = perform(std::move(operation));
    if (!outcome)
        return make_error(outcome.error());
    return Status::success();
}

Status GtkMainWindow::show() {
    return perform_status([this] {
        m_wanted = true;
        settle();
        return k_done;
    });
}

Status GtkMainWindow::hide() {
    return perform_status([this] {
        m_wanted = false;
        settle();
        return k_done;
    });
}

Status GtkMainWindow::unminimize() {
    return perform_status([this] {
        gtk_window_deiconify(m_window);
        return k_done;
    });
}

Status GtkMainWindow::minimize() {
    return perform_status([this] {
        gtk_window_iconify(m_window);
        return k_done;
    });
}

Status GtkMainWindow::focus() {
    return perform_status([this] {
        // Presenting also maps a window; focus alone never shows a hidden one.
        if (gtk_widget_get_visible(GTK_WIDGET(m_window)))
            gtk_window_present(m_window);
        return k_done;
    });
}

Status GtkMainWindow::start_drag() {
    return perform_status([this] {
        // Without a primary button held there is nothing to move with: the press has already ended, which is
        // an ordinary click rather than a failure.
        if (!m_press)
            return k_done;
        const Press press = *m_press;
        m_press.reset();
        // The window manager (or GTK itself, when there is none) takes the pointer over from here.
        gtk_window_begin_move_drag(m_window, static_cast<gint>(press.button),
                                   static_cast<gint>(std::lround(press.x_root)),
                                   static_cast<gint>(std::lround(press.y_root)), press.time);
        return k_done;
    });
}

Status GtkMainWindow::close() {
    return perform_status([this] {
        gtk_window_close(m_window);
        return k_done;
    });
}

Status GtkMainWindow::set_always_on_top(bool on_top) {
    return perform_status([this, on_top] {
        gtk_window_set_keep_above(m_window, on_top ? TRUE : FALSE);
        return k_done;
    });
}

Result<bool> GtkMainWindow::is_visible() {
    return perform([this]() -> Result<bool> {
        // A window waiting for its page counts as shown: the tray's toggle then hides the window about to
        // appear.
        return m_wanted;
    });
}

Result<bool> GtkMainWindow::is_minimized() {
    return perform([this]() -> Result<bool> { return m_iconified; });
}

Result<bool> GtkMainWindow::is_focused() {
    return perform([this]() -> Result<bool> { return gtk_window_is_active(m_window) != FALSE; });
}

gboolean GtkMainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
        window.m_press = Press{event->button, event->x_root, event->y_root, event->time};
    return FALSE;
}

gboolean GtkMainWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    if (event->button == GDK_BUTTON_PRIMARY)
        window.m_press.reset();
    return FALSE;
}

gboolean GtkMainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto& window = *static_cast<GtkMainWindow*>(self);
    window.m_iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void GtkMainWindow::on_destroy(GtkWidget*, gpointer self) {
    static_cast<GtkMainWindow*>(self)->detach();
}

} // namespace velmora
