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
// so that a start hidden never flashes the window on screen.
class GtkMainWindow final : public MainWindow {
public:
    explicit GtkMainWindow(const MainThread& main_thread);

    // Main thread. `press_source` is the widget whose primary-button presses a drag starts from.
    void attach(GtkWindow* window, GtkWidget* press_source);
    // Main thread: maps and focuses the window unless start-up asked for it hidden.
    void finish_startup();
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

    MainThreadCalls m_calls;

    // Main thread only.
    GtkWindow* m_window = nullptr;
    bool m_started = false;
    bool m_show_at_start = true;
    bool m_iconified = false;
    std::optional<Press> m_press;
};

} // namespace velmora
