#pragma once

// A Win32 top-level window (CreateWindowExW, DWM): the window "main" behind the MainWindow port.

#include "platform/window.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora {

inline constexpr wchar_t k_window_title[] = L"فيلمورا | Velmora";
inline constexpr int k_window_width = 640;
inline constexpr int k_window_height = 285;

// Frameless (the page draws its title bar), 640 × 285 logical pixels scaled to the monitor's DPI and
// following it when the window moves to another monitor, centred on the work area, not resizable, with the
// system's shadow and a taskbar button. Operations run on the window's thread: directly when called there,
// otherwise handed to it while the caller waits. Once the window is shut down every waiting and later call
// answers an error, so no caller waits for a loop that will not run again.
//
// Its content is the page. It is built the first time the window is to be seen and kept afterwards (hidden
// with the window). A window that is to appear with a new page is shown cloaked (on screen for the engine,
// which draws only a shown window, but not for the user) until the page reports its first state drawn, or its
// time runs out, so that a page that never reports cannot keep it hidden. Until setup has run the window is
// not shown at all: show and hide only record whether it is to appear, so a start hidden never flashes it.
// Where the page cannot exist (no runtime), show fails with the reason and asks for a notice to the user.
class Win32MainWindow final : public MainWindow {
public:
    // The page, as the window drives it; called on the window's thread.
    struct Content {
        // Starts building the page; it later reports page_ready or page_unavailable.
        std::function<void()> build;
        // The page follows the window's visibility, bounds, focus and moves.
        std::function<void(bool visible)> set_visible;
        std::function<void(const RECT& bounds)> set_bounds;
        std::function<void()> focus;
        std::function<void()> moved;
        // The user is told that the window cannot be shown, and why; called for each refused show.
        std::function<void(const std::string& reason)> notice_unavailable;
        // How long a window waits for a new page before it is shown all the same.
        unsigned page_time_limit_ms = 2000;
    };

    // Creates the window, hidden, on the calling thread, which becomes the window's thread and must run a
    // message loop. `closed` runs there when the window is closed other than through the page's close button
    // with hide_on_close (Alt+F4, the taskbar's Close, close()): the program ends, as on every platform.
    Win32MainWindow(Content content, std::function<void()> closed);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    HWND handle() const { return m_window; }

    // Any thread: runs `job` on the window's thread, from its message loop (also from modal loops such as a
    // move or a message box). False, and dropped, once the window is shut down.
    bool post(std::function<void()> job);

    // Window thread: setup has run; the window appears unless it was asked to stay hidden.
    void finish_startup();
    // Window thread: the current page's first state is drawn. A window waiting for it appears.
    void page_ready();
    // Window thread: no page can be shown; every show from now on fails with `reason`.
    void page_unavailable(std::string reason);
    // Window thread: the window goes for good; pending and later calls fail.
    void shut_down();

    // Window thread, for tests and the tray's toggle: whether the window is on screen for the user (shown and
    // not cloaked).
    bool is_seen() const { return m_shown && !m_cloaked; }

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
    struct Call {
        Operation operation;
        std::optional<Result<bool>> outcome;
    };

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    Result<bool> perform(Operation operation);
    Status perform_status(Operation operation);
    void run_calls();
    // Brings the window to the state asked for: shown with a drawn page, or hidden.
    void settle();
    void set_cloaked(bool cloaked);
    void place(UINT dpi, const RECT* suggested);
    void fit_content();

    Content m_content;
    std::function<void()> m_closed;
    HWND m_window = nullptr;
    DWORD m_thread = 0;

    std::mutex m_lock;
    std::condition_variable m_answered;
    std::deque<std::shared_ptr<Call>> m_calls;
    bool m_shut_down = false; // guarded by m_lock

    // Window thread only.
    bool m_setup_done = false;
    bool m_wanted = true;      // whether the window is to be seen
    bool m_built = false;      // the page has been asked for
    bool m_page_drawn = false; // the page is ready, or its time is up
    bool m_shown = false;
    bool m_cloaked = false;
    // The window last lost the foreground to the taskbar (a click on the notification area), and when.
    bool m_lost_to_taskbar = false;
    ULONGLONG m_lost_foreground_at = 0;
    std::optional<std::string> m_unavailable;
};

} // namespace velmora
