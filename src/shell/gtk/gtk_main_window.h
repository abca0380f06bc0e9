#pragma once

// The GTK 3 toplevel window "main" behind the MainWindow port.

#include "platform/window.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_thread_call.h"

#include <functional>
#include <gtk/gtk.h>
#include <optional>

namespace velmora {

// Operations run on the main thread: directly when called there, otherwise queued to it while the caller
// waits. Once the window is gone (destroyed, or the loop has ended) every waiting and later call answers
// "window not found", so no caller waits for a loop that will not run again.
//
// Until start-up ends the window is built but not mapped: show and hide only record whether it is to appear,
// so that a start hidden never flashes the window on screen. A window that is to appear waits, after setup,
// for the page to report its first state ready to be seen, or for the page's time to run out, so that a page
// that never reports cannot keep it hidden; a show or hide after setup ends the wait at once. Meanwhile its
// content is held in an offscreen window of the same size, where it counts as mapped: WebKit draws only a
// view that is mapped, so the page lays out, loads its fonts and paints its first frame there, and the window
// shows that frame from its first moment on screen.
class GtkMainWindow final : public MainWindow {
public:
    explicit GtkMainWindow(const MainThread& main_thread);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    // Main thread. `content` fills the window once start-up ends, and drags start from its primary-button
    // presses. The window must not hold a child yet.
    void attach(GtkWindow* window, GtkWidget* content);
    // Main thread, when the page starts loading: from now on the window waits at most `limit_ms` for the
    // page.
    void wait_for_page(guint limit_ms);
    // Main thread: setup has run. Maps and focuses the window unless start-up asked for it hidden, as soon as
    // the page is ready or its time is up.
    void finish_startup();
    // Main thread: the page's first state is ready to be seen. Only the first report counts; later ones (a
    // reloaded page) change nothing.
    void page_ready();
    // Main thread: the window is gone for good; pending and later calls fail.
    void detach();

    Status show() override;
    Status hide() override;
    Status unminimize() override;
    Status minimize() override;
    Status focus() override;
    Status start_drag() override;
    Status close() override;
    Status set_always_on_top(bool on_top) override;
    Result<bool> is_visible() override;
    Result<bool> is_minimized() override;
    Result<bool> is_focused() override;

private:
    using Operation = std::function<Result<bool>()>;

    struct Press {
        guint button = 0;
        double x_root = 0;
        double y_root = 0;
        guint32 time = 0;
    };

    Result<bool> perform(Operation operation);
    Status perform_status(Operation operation);

    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_page_time_up(gpointer self);

    // The window no longer waits for the page: it is ready, its time is up, or someone asked for the window.
    void end_wait();
    // Ends start-up when setup has run and the window either stays hidden or may be seen now.
    void start_if_ready();
    void stop_page_wait();
    // Moves the content from the offscreen window into the window.
    void take_content();

    MainThreadCalls m_calls;

    // Main thread only.
    GtkWindow* m_window = nullptr;
    GtkWidget* m_content = nullptr;
    GtkWidget* m_stage = nullptr; // the offscreen window holding the content until start-up ends
    bool m_setup_done = false;
    bool m_wait_over = false;
    bool m_started = false;
    bool m_show_at_start = true;
    guint m_page_wait = 0; // the time limit's source, 0 when none is pending
    bool m_iconified = false;
    std::optional<Press> m_press;
};

} // namespace velmora
