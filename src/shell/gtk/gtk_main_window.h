#pragma once

// The GTK 3 toplevel window "main" behind the MainWindow port.

#include "platform/window.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_thread_call.h"

#include <functional>
#include <gtk/gtk.h>
#include <optional>

namespace velmora {

// A new offscreen window of `window`'s size: content in it lays out and draws exactly as it will be seen in
// `window`.
GtkWidget* offscreen_stage_for(GtkWindow* window);

// Operations run on the main thread: directly when called there, otherwise queued to it while the caller
// waits. Once the window is gone (destroyed, or the loop has ended) every waiting and later call answers
// "window not found", so no caller waits for a loop that will not run again.
//
// The window's content is the page, and it exists only while it is of use: it is built when the window is
// to be seen (or ahead of that, at start-up) and let go once the window has been hidden for a while, so that
// a window in the tray costs no page at all. Until setup has run the window is not mapped: show and hide only
// record whether it is to appear, so that a start hidden never flashes the window on screen.
//
// A window that is to appear with a new page waits for the page to report its first state ready to be seen,
// or for the page's time to run out, so that a page that never reports cannot keep it hidden. Meanwhile the
// content is held in an offscreen window of the same size, where it counts as mapped: WebKit draws only a
// view that is mapped, so the page lays out, loads its fonts and paints its first frame there, and the window
// shows that frame from its first moment on screen. A window whose page is still there shows at once.
class GtkMainWindow final : public MainWindow {
public:
    // How the window gets its content and lets it go; called on the main thread.
    struct Content {
        // Builds the content (its page starting to load) and returns it, not yet in any container.
        std::function<GtkWidget*()> build;
        // Destroys the content that `build` returned, wherever it is.
        std::function<void(GtkWidget*)> release;
        // How long a window waits for a new page before it is shown all the same.
        guint page_time_limit_ms = 2000;
        // How long the window stays hidden before its content is let go; 0 keeps it for good.
        guint release_after_ms = 0;
        // A picture of the content to show in its place while new content loads, or null when there is
        // none that shows what the new content will; may be empty.
        std::function<GtkWidget*()> face;
    };

    explicit GtkMainWindow(const MainThread& main_thread);
    ~GtkMainWindow() override;
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    // Main thread. The window must not hold a child. Drags start from the content's primary-button presses.
    void attach(GtkWindow* window, Content content);
    // Main thread: builds the content now, ahead of the first show, so that its page loads while setup runs.
    void build_content_early();
    // Main thread: setup has run. Maps and focuses the window unless start-up asked for it hidden, as soon as
    // the page is ready or its time is up.
    void finish_startup();
    // Main thread: the current page's first state is ready to be seen. A window waiting for it appears; for
    // a page already on screen (a reload) it changes nothing.
    void page_ready();
    // Main thread: whether the window holds content now.
    bool has_content() const { return m_content != nullptr; }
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
    static gboolean on_release_time(gpointer self);
    static gboolean on_face_drawn(GtkWidget* face, cairo_t* cr, gpointer self);
    static gboolean on_build_time(gpointer self);

    // Brings the window to the state asked for: shown with a drawn page, or hidden with its content let go
    // after a while.
    void settle();
    void build_content();
    // Moves the content from the offscreen window into the window, in place of the face.
    void take_content();
    // Shows the content's face in the window at once, if it has one; whether one is up.
    bool show_face();
    void drop_face();
    void release_content();
    static void stop_source(guint& source);

    MainThreadCalls m_calls;

    // Main thread only.
    GtkWindow* m_window = nullptr;
    Content m_source;
    GtkWidget* m_content = nullptr;
    GtkWidget* m_stage = nullptr; // the offscreen window holding new content until it may be seen
    GtkWidget* m_face = nullptr;  // the picture in the window while its new content loads
    bool m_setup_done = false;
    bool m_wanted = true;      // whether the window is to be seen
    bool m_page_drawn = false; // the current content's page is ready or its time is up
    guint m_page_wait = 0;     // the page's time limit, 0 when none is pending
    guint m_build_wait = 0;    // the build of a page behind a face, 0 when none is pending
    guint m_release_wait = 0;  // the hidden window's delay before its content goes, 0 when none is pending
    bool m_iconified = false;
    std::optional<Press> m_press;
};

} // namespace velmora
