// A Win32 top-level window (CreateWindowExW, DWM): the window "main" behind the MainWindow port.

#include "shell/win32/win32_main_window.h"

#include <dwmapi.h>
#include <utility>

namespace velmora {

namespace {

constexpr wchar_t k_class_name[] = L"VelmoraMainWindow";
// Runs the calls waiting in the queue; carries out a posted job (its function in lParam).
constexpr UINT k_run_message = WM_APP + 1;
constexpr UINT k_job_message = WM_APP + 2;
constexpr UINT_PTR k_page_timer = 1;
constexpr const char* k_gone_error = "the window \"main\" is gone";
// A click on the notification area takes the foreground from the window just before the tray's click
// handler asks whether the window had the focus: a loss to the taskbar this recent still counts as focused.
constexpr ULONGLONG k_tray_click_grace_ms = 1000;

// The resource id of the program's icon (the executable's first icon); the system's application icon stands
// in where the executable carries none (the tests' programs).
constexpr int k_icon_resource = 1;

bool is_taskbar_window(HWND window) {
    if (window == nullptr)
        return false;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    const std::wstring_view class_name(name);
    return class_name == L"Shell_TrayWnd" || class_name == L"NotifyIconOverflowWindow" ||
           class_name == L"TopLevelWindowForOverflowXamlIsland" || class_name == L"Shell_SecondaryTrayWnd";
}

void register_class() {
    static const bool registered = [] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        auto* icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(k_icon_resource), IMAGE_ICON, 0,
                                                   0, LR_DEFAULTSIZE | LR_SHARED));
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW; // replaced per window once it knows its object
        window_class.hInstance = instance;
        window_class.hIcon =
            icon != nullptr ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
        window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));     // IDC_ARROW
        window_class.lpszClassName = k_class_name;
        return RegisterClassExW(&window_class) != 0;
    }();
    static_cast<void>(registered);
}

} // namespace

Win32MainWindow::Win32MainWindow(Content content, std::function<void()> closed)
    : m_content(std::move(content)), m_closed(std::move(closed)), m_thread(GetCurrentThreadId()) {
    register_class();
    // A popup with a sizing frame and a caption, whose whole area is made client area (WM_NCCALCSIZE): the
    // frame is what gives it the system's shadow and the taskbar's minimize and restore animations, while the
    // page draws everything the user sees. It is not resizable (WM_NCHITTEST answers client everywhere).
    const DWORD style = WS_POPUP | WS_THICKFRAME | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    m_window = CreateWindowExW(WS_EX_APPWINDOW, k_class_name, k_window_title, style, CW_USEDEFAULT,
                               CW_USEDEFAULT, k_window_width, k_window_height, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (m_window == nullptr)
        return;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32MainWindow::window_procedure));
    // The frame change makes the window ask WM_NCCALCSIZE again, now answered by this object.
    SetWindowPos(m_window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    const MARGINS shadow{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(m_window, &shadow);
    place(GetDpiForWindow(m_window), nullptr);
}

Win32MainWindow::~Win32MainWindow() {
    shut_down();
}

void Win32MainWindow::place(UINT dpi, const RECT* suggested) {
    if (dpi == 0)
        dpi = USER_DEFAULT_SCREEN_DPI;
    if (suggested != nullptr) {
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    const int width = MulDiv(k_window_width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    const int height = MulDiv(k_window_height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT area{0, 0, width, height};
    if (GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &monitor))
        area = monitor.rcWork;
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(m_window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::fit_content() {
    RECT client{};
    if (GetClientRect(m_window, &client) && m_content.set_bounds)
        m_content.set_bounds(client);
}

LRESULT CALLBACK Win32MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->m_window != window)
        return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT Win32MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case k_run_message:
        run_calls();
        return 0;
    case k_job_message: {
        std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lparam));
        if (job && *job)
            (*job)();
        return 0;
    }
    case WM_NCCALCSIZE:
        // The whole window is client area: no system frame or caption is drawn.
        if (wparam != FALSE)
            return 0;
        break;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SYSCOMMAND:
        // Neither maximized (Win+Up, a double click) nor resized from the keyboard.
        if ((wparam & 0xfff0) == SC_MAXIMIZE || (wparam & 0xfff0) == SC_SIZE)
            return 0;
        break;
    case WM_ERASEBKGND:
        // The page and the engine's own background colour paint the window; the class paints nothing white.
        return 1;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            fit_content();
        return 0;
    case WM_MOVE:
        if (m_content.moved)
            m_content.moved();
        return 0;
    case WM_DPICHANGED:
        place(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
        return 0;
    case WM_SETFOCUS:
        if (m_content.focus)
            m_content.focus();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            m_lost_to_taskbar = is_taskbar_window(reinterpret_cast<HWND>(lparam));
            m_lost_foreground_at = GetTickCount64();
        }
        break;
    case WM_TIMER:
        if (wparam == k_page_timer) {
            KillTimer(m_window, k_page_timer);
            m_page_drawn = true;
            settle();
            return 0;
        }
        break;
    case WM_CLOSE:
        // Alt+F4 and the taskbar's Close end the program; it destroys the window as it ends.
        if (m_closed)
            m_closed();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wparam, lparam);
}

bool Win32MainWindow::post(std::function<void()> job) {
    {
        std::lock_guard guard(m_lock);
        if (m_shut_down || m_window == nullptr)
            return false;
    }
    auto* carried = new std::function<void()>(std::move(job));
    if (PostMessageW(m_window, k_job_message, 0, reinterpret_cast<LPARAM>(carried)) == FALSE) {
        delete carried;
        return false;
    }
    return true;
}

Result<bool> Win32MainWindow::perform(Operation operation) {
    if (GetCurrentThreadId() == m_thread) {
        {
            std::lock_guard guard(m_lock);
            if (m_shut_down || m_window == nullptr)
                return make_error(k_gone_error);
        }
        return operation();
    }
    auto call = std::make_shared<Call>();
    call->operation = std::move(operation);
    std::unique_lock guard(m_lock);
    if (m_shut_down || m_window == nullptr)
        return make_error(k_gone_error);
    m_calls.push_back(call);
    // Window messages, unlike thread messages, are also served by modal loops (a move, a message box).
    if (PostMessageW(m_window, k_run_message, 0, 0) == FALSE) {
        m_calls.pop_back();
        return make_error(k_gone_error);
    }
    m_answered.wait(guard, [&] { return call->outcome.has_value() || m_shut_down; });
    if (!call->outcome)
        return make_error(k_gone_error);
    return *call->outcome;
}

Status Win32MainWindow::perform_status(Operation operation) {
    Result<bool> outcome = perform(std::move(operation));
    if (!outcome)
        return make_error(outcome.error());
    return Status::success();
}

void Win32MainWindow::run_calls() {
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard guard(m_lock);
            if (m_calls.empty() || m_shut_down)
                return;
            call = m_calls.front();
            m_calls.pop_front();
        }
        Result<bool> outcome = call->operation();
        {
            std::lock_guard guard(m_lock);
            call->outcome = std::move(outcome);
        }
        m_answered.notify_all();
    }
}

void Win32MainWindow::finish_startup() {
    m_setup_done = true;
    settle();
}

void Win32MainWindow::page_ready() {
    if (m_page_drawn)
        return;
    KillTimer(m_window, k_page_timer);
    m_page_drawn = true;
    settle();
}

void Win32MainWindow::page_unavailable(std::string reason) {
    m_unavailable = std::move(reason);
    KillTimer(m_window, k_page_timer);
    // A window shown cloaked for its page goes again unseen: it never claims to have shown anything.
    if (m_shown) {
        ShowWindow(m_window, SW_HIDE);
        m_shown = false;
    }
    // The user asked for the window (or the program started with it): they are told why it does not come.
    if (m_wanted && m_setup_done && m_content.notice_unavailable)
        m_content.notice_unavailable(*m_unavailable);
}

void Win32MainWindow::settle() {
    if (!m_setup_done || m_window == nullptr)
        return;
    if (!m_wanted || m_unavailable) {
        if (m_shown) {
            ShowWindow(m_window, SW_HIDE);
            m_shown = false;
            if (m_content.set_visible)
                m_content.set_visible(false);
        }
        return;
    }
    if (!m_built) {
        m_built = true;
        m_page_drawn = false;
        SetTimer(m_window, k_page_timer, m_content.page_time_limit_ms, nullptr);
        fit_content();
        if (m_content.build)
            m_content.build();
        // The page may have found at once that it cannot exist.
        if (m_unavailable)
            return;
    }
    const bool appearing = !m_shown || (m_cloaked && m_page_drawn);
    set_cloaked(!m_page_drawn);
    if (!m_shown) {
        // A window that waits for its page is not activated yet: that comes as it appears.
        ShowWindow(m_window, m_page_drawn ? SW_SHOW : SW_SHOWNA);
        m_shown = true;
        if (m_content.set_visible)
            m_content.set_visible(true);
    }
    if (appearing && m_page_drawn) {
        SetForegroundWindow(m_window);
        if (m_content.focus)
            m_content.focus();
    }
}

void Win32MainWindow::set_cloaked(bool cloaked) {
    if (cloaked == m_cloaked)
        return;
    const BOOL value = cloaked ? TRUE : FALSE;
    DwmSetWindowAttribute(m_window, DWMWA_CLOAK, &value, sizeof value);
    m_cloaked = cloaked;
}

void Win32MainWindow::shut_down() {
    {
        std::lock_guard guard(m_lock);
        if (m_shut_down)
            return;
        m_shut_down = true;
        m_calls.clear();
    }
    m_answered.notify_all();
    if (m_window != nullptr && GetCurrentThreadId() == m_thread) {
        KillTimer(m_window, k_page_timer);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
}

Status Win32MainWindow::show() {
    return perform_status([this]() -> Result<bool> {
        // A page found unavailable during this show has told the user already.
        const bool known = m_unavailable.has_value();
        m_wanted = true;
        settle();
        if (!m_unavailable)
            return true;
        if (known && m_content.notice_unavailable)
            m_content.notice_unavailable(*m_unavailable);
        return make_error(*m_unavailable);
    });
}

Status Win32MainWindow::hide() {
    return perform_status([this]() -> Result<bool> {
        m_wanted = false;
        settle();
        return true;
    });
}

Status Win32MainWindow::unminimize() {
    return perform_status([this]() -> Result<bool> {
        if (IsIconic(m_window))
            ShowWindow(m_window, SW_RESTORE);
        return true;
    });
}

Status Win32MainWindow::minimize() {
    return perform_status([this]() -> Result<bool> {
        ShowWindow(m_window, SW_MINIMIZE);
        return true;
    });
}

Status Win32MainWindow::focus() {
    return perform_status([this]() -> Result<bool> {
        // Windows gives the foreground only to the thread that has the user's last input, unless that thread
        // lets it: joining its input for the call does.
        const HWND foreground = GetForegroundWindow();
        const DWORD foreground_thread =
            foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
        const bool joined = foreground_thread != 0 && foreground_thread != m_thread &&
                            AttachThreadInput(foreground_thread, m_thread, TRUE) != FALSE;
        SetForegroundWindow(m_window);
        if (joined)
            AttachThreadInput(foreground_thread, m_thread, FALSE);
        if (m_content.focus)
            m_content.focus();
        return true;
    });
}

Status Win32MainWindow::start_drag() {
    return perform_status([this]() -> Result<bool> {
        // The system's move loop, started from the press the page has just received. Posted, so that the
        // caller does not wait for the whole move.
        POINT point{};
        GetCursorPos(&point);
        ReleaseCapture();
        PostMessageW(m_window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
        return true;
    });
}

Status Win32MainWindow::close() {
    return perform_status([this]() -> Result<bool> {
        if (m_closed)
            m_closed();
        return true;
    });
}

Status Win32MainWindow::set_always_on_top(bool on_top) {
    return perform_status([this, on_top]() -> Result<bool> {
        if (SetWindowPos(m_window, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) == FALSE)
            return make_error("the window's stacking cannot be changed");
        return true;
    });
}

Result<bool> Win32MainWindow::is_visible() {
    // A window that waits for its page (or for setup) to appear counts as visible: it is on its way.
    return perform([this]() -> Result<bool> { return m_wanted && !m_unavailable; });
}

Result<bool> Win32MainWindow::is_minimized() {
    return perform([this]() -> Result<bool> { return IsIconic(m_window) != FALSE; });
}

Result<bool> Win32MainWindow::is_focused() {
    return perform([this]() -> Result<bool> {
        if (GetForegroundWindow() == m_window)
            return true;
        return m_lost_to_taskbar && GetTickCount64() - m_lost_foreground_at <= k_tray_click_grace_ms;
    });
}

} // namespace velmora
