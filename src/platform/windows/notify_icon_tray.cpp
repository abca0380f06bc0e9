// Shell_NotifyIconW: the notification-area icon with its popup menu and its balloons, on a thread of its own.

#include "platform/windows/notify_icon_tray.h"

#include "core/windows/system_error.h"
#include "platform/windows/wide_text.h"

#include <condition_variable>
#include <cstdint>
#include <cwchar>
#include <deque>
#include <exception>
#include <optional>
#include <utility>

namespace velmora {

namespace {

// Asks the tray's thread to carry out the requests waiting in its queue.
constexpr UINT k_run_message = WM_APP + 2;
constexpr const char* k_closed_error = "the tray is no longer available";
// Menu command identifiers start here; WM_COMMAND carries them in 16 bits.
constexpr UINT k_first_command = 100;
constexpr UINT k_last_command = 0xffff;

// `what` with the system's message for `code`, taken by the caller right after the failed call.
Error failure(DWORD code, std::string what) {
    return make_error(std::move(what) + ": " + system_error_text(code));
}

// A menu label as Windows shows it: "&" marks the next letter as the entry's access key, "&&" is one "&".
std::wstring menu_label(const std::string& label) {
    std::wstring wide = widen(label);
    std::wstring escaped;
    escaped.reserve(wide.size());
    for (wchar_t unit : wide) {
        escaped += unit;
        if (unit == L'&')
            escaped += L'&';
    }
    return escaped;
}

template <std::size_t N> void copy_field(wchar_t (&field)[N], std::wstring_view text) {
    const std::wstring fitted = fit_notify_field(text, N);
    std::wmemcpy(field, fitted.c_str(), fitted.size() + 1);
}

} // namespace

std::wstring fit_notify_field(std::wstring_view text, std::size_t capacity) {
    if (capacity == 0)
        return {};
    std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // A high surrogate whose low half was cut off would leave an unpaired unit at the end.
    if (length < text.size() && length > 0 && text[length - 1] >= 0xd800 && text[length - 1] <= 0xdbff)
        --length;
    return std::wstring(text.substr(0, length));
}

namespace notify_icon {

// The tray's thread, its window, its queue of requests and the icons it shows. Shared with every menu, entry
// and icon, which may outlive the NotifyIconTray; they get an error from run() once the thread has ended.
class TrayThread {
public:
    TrayThread(NotifyIconTray::Dispatcher dispatcher, NotifyIconTray::ShellNotify shell_notify)
        : m_dispatcher(std::move(dispatcher)), m_shell_notify(std::move(shell_notify)) {}

    ~TrayThread() {
        if (m_thread.joinable())
            m_thread.join();
    }

    TrayThread(const TrayThread&) = delete;
    TrayThread& operator=(const TrayThread&) = delete;

    // Starts the thread and waits until its window exists or could not be made.
    void start() {
        try {
            m_thread = std::thread([this] { serve(); });
        } catch (const std::exception& error) {
            std::lock_guard guard(m_lock);
            m_closed = true;
            m_unavailable = std::string("the tray's thread could not be started: ") + error.what();
            return;
        }
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_started; });
    }

    // Carries `work` out on the tray's thread and returns its outcome; on that thread itself it runs at once.
    Status run(std::function<Status()> work) {
        if (std::this_thread::get_id() == m_thread_id)
            return work();
        auto job = std::make_shared<Job>();
        job->work = std::move(work);
        std::unique_lock lock(m_lock);
        if (m_closed)
            return make_error(m_unavailable);
        m_jobs.push_back(job);
        if (!PostMessageW(m_window, k_run_message, 0, 0)) {
            m_jobs.pop_back();
            return make_error(k_closed_error);
        }
        m_changed.wait(lock, [&job] { return job->result.has_value(); });
        return std::move(*job->result);
    }

    // Removes the icons and waits for the thread to end. Never on the tray's thread.
    void shut_down() {
        static_cast<void>(run([this] {
            for (const std::shared_ptr<Icon>& icon : m_icons)
                remove(*icon);
            close();
            // This may run inside the popup menu's own loop: the menu is ended, and it and the window are
            // destroyed only once the thread's loop has ended, when nothing uses them any more.
            EndMenu();
            PostQuitMessage(0);
            return Status::success();
        }));
        if (m_thread.joinable() && std::this_thread::get_id() != m_thread_id)
            m_thread.join();
    }

    HWND window() const {
        std::lock_guard guard(m_lock);
        return m_closed ? nullptr : m_window;
    }

    DWORD thread_id() const {
        std::lock_guard guard(m_lock);
        return m_native_id;
    }

    // Tray thread only, from here on.

    BOOL notify(DWORD message, NOTIFYICONDATAW& data) {
        if (m_shell_notify)
            return m_shell_notify(message, data);
        return Shell_NotifyIconW(message, &data);
    }

    UINT next_command() { return m_next_command <= k_last_command ? m_next_command++ : 0; }
    UINT next_icon_id() { return m_next_icon_id++; }
    void add_icon(std::shared_ptr<Icon> icon) { m_icons.push_back(std::move(icon)); }
    HWND own_window() const { return m_window; }

    // Adds the icon with its current tooltip and asks for NOTIFYICON_VERSION_4; false when the shell refused
    // the icon.
    bool add(Icon& icon);
    void remove(Icon& icon);

private:
    struct Job {
        std::function<Status()> work;
        std::optional<Status> result;
    };

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    void serve();
    void drain();
    // Later requests answer an error; those still waiting get it at once.
    void close();

    void on_icon_message(WPARAM wparam, LPARAM lparam);
    void on_command(UINT command);
    void open_menu(Icon& icon, POINT at);
    void dispatch(std::function<void()> job) {
        if (m_dispatcher)
            m_dispatcher(std::move(job));
    }

    NotifyIconTray::Dispatcher m_dispatcher;
    NotifyIconTray::ShellNotify m_shell_notify;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Job>> m_jobs;
    bool m_started = false;
    bool m_closed = false;
    // Why requests are refused once closed.
    std::string m_unavailable = k_closed_error;
    HWND m_window = nullptr;
    DWORD m_native_id = 0;
    std::thread::id m_thread_id;

    // Owned by the tray's thread.
    UINT m_taskbar_created = 0;
    UINT m_next_command = k_first_command;
    UINT m_next_icon_id = 1;
    std::vector<std::shared_ptr<Icon>> m_icons;

    std::thread m_thread;
};

// A popup menu with its submenus, and which command identifier stands for which menu-event identifier.
class MenuTree {
public:
    MenuTree(std::shared_ptr<TrayThread> thread, HMENU root) : m_thread(std::move(thread)), m_root(root) {}

    ~MenuTree() {
        // Destroyed on the tray's thread while it runs, since the menu may be open there; afterwards at once.
        HMENU root = m_root;
        if (!m_thread->run([root] {
                DestroyMenu(root);
                return Status::success();
            }))
            DestroyMenu(root);
    }

    MenuTree(const MenuTree&) = delete;
    MenuTree& operator=(const MenuTree&) = delete;

    const std::shared_ptr<TrayThread>& thread() const { return m_thread; }
    HMENU root() const { return m_root; }

    // Only while the menu is made, on the tray's thread; read-only afterwards.
    bool add(const std::string& id, UINT command) {
        if (!m_commands.emplace(id, command).second)
            return false;
        m_ids.emplace(command, id);
        return true;
    }

    std::optional<UINT> command_of(std::string_view id) const {
        auto found = m_commands.find(id);
        if (found == m_commands.end())
            return std::nullopt;
        return found->second;
    }

    const std::string* id_of(UINT command) const {
        auto found = m_ids.find(command);
        return found == m_ids.end() ? nullptr : &found->second;
    }

private:
    std::shared_ptr<TrayThread> m_thread;
    HMENU m_root;
    std::map<std::string, UINT, std::less<>> m_commands;
    std::map<UINT, std::string> m_ids;
};

class Entry final : public TrayMenuEntry {
public:
    Entry(std::shared_ptr<MenuTree> tree, UINT command) : m_tree(std::move(tree)), m_command(command) {}

    Status set_label(const std::string& label) override {
        return m_tree->thread()->run([this, text = menu_label(label)]() mutable -> Status {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STRING;
            info.dwTypeData = text.data();
            if (!SetMenuItemInfoW(m_tree->root(), m_command, FALSE, &info)) {
                const DWORD code = GetLastError();
                return failure(code, "the tray menu entry could not be renamed");
            }
            return Status::success();
        });
    }

    Status set_enabled(bool enabled) override {
        return m_tree->thread()->run([this, enabled]() -> Status {
            const auto flags = static_cast<UINT>(MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
            if (EnableMenuItem(m_tree->root(), m_command, flags) == -1)
                return make_error("the tray menu has no such entry");
            return Status::success();
        });
    }

private:
    std::shared_ptr<MenuTree> m_tree;
    UINT m_command;
};

class Icon final : public TrayIcon {
public:
    Icon(std::shared_ptr<TrayThread> thread, UINT id, std::wstring tooltip, std::shared_ptr<MenuTree> menu,
         TrayHandlers handlers)
        : m_thread(std::move(thread)), m_id(id), m_tooltip(std::move(tooltip)), m_menu(std::move(menu)),
          m_handlers(std::move(handlers)) {}

    Status set_tooltip(const std::string& tooltip) override {
        return m_thread->run([this, text = widen(tooltip)]() mutable -> Status {
            m_tooltip = std::move(text);
            NOTIFYICONDATAW data = base_data(NIF_TIP | NIF_SHOWTIP);
            copy_field(data.szTip, m_tooltip);
            if (!m_thread->notify(NIM_MODIFY, data))
                return make_error("the notification area did not take the tooltip");
            return Status::success();
        });
    }

    Status show_balloon(const std::string& title, const std::string& body) {
        if (body.empty())
            return make_error("a tray balloon cannot show an empty text");
        return m_thread->run([this, wide_title = widen(title), wide_body = widen(body)]() -> Status {
            NOTIFYICONDATAW data = base_data(NIF_INFO);
            copy_field(data.szInfoTitle, wide_title);
            copy_field(data.szInfo, wide_body);
            data.dwInfoFlags = NIIF_NONE;
            if (!m_thread->notify(NIM_MODIFY, data))
                return make_error("the notification area did not show the balloon");
            return Status::success();
        });
    }

    // Tray thread only, from here on.

    NOTIFYICONDATAW base_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = m_thread->own_window();
        data.uID = m_id;
        data.uFlags = flags;
        return data;
    }

    UINT id() const { return m_id; }
    const std::wstring& tooltip() const { return m_tooltip; }
    const MenuTree& menu() const { return *m_menu; }
    const TrayHandlers& handlers() const { return m_handlers; }

    bool version_4 = false;
    // Set by a double click until the release of the button that made it.
    bool in_double_click = false;

private:
    std::shared_ptr<TrayThread> m_thread;
    UINT m_id;
    std::wstring m_tooltip;
    std::shared_ptr<MenuTree> m_menu;
    TrayHandlers m_handlers;
};

bool TrayThread::add(Icon& icon) {
    NOTIFYICONDATAW data = icon.base_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    data.uCallbackMessage = NotifyIconTray::icon_message;
    // The executable carries no icon of its own yet: the system's application icon stands for it.
    // The program's own icon (its executable's first icon resource), at the notification area's size; the
    // system's application icon where the executable has none (the tests' programs).
    data.hIcon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                               LR_SHARED));
    if (data.hIcon == nullptr)
        data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
    copy_field(data.szTip, icon.tooltip());
    if (!notify(NIM_ADD, data))
        return false;
    NOTIFYICONDATAW version = icon.base_data(0);
    version.uVersion = NOTIFYICON_VERSION_4;
    icon.version_4 = notify(NIM_SETVERSION, version) != FALSE;
    return true;
}

void TrayThread::remove(Icon& icon) {
    NOTIFYICONDATAW data = icon.base_data(0);
    notify(NIM_DELETE, data);
}

void TrayThread::serve() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW registration{};
    registration.cbSize = sizeof registration;
    registration.lpfnWndProc = &TrayThread::window_procedure;
    registration.hInstance = instance;
    registration.lpszClassName = NotifyIconTray::window_class;
    // A second tray in the same process finds the class already there.
    const bool registered =
        RegisterClassExW(&registration) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;

    // A tool window is never shown in the taskbar, and this one is never shown at all.
    HWND window = registered ? CreateWindowExW(WS_EX_TOOLWINDOW, NotifyIconTray::window_class, L"Velmora",
                                               WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, this)
                             : nullptr;
    const DWORD window_error = window == nullptr ? GetLastError() : 0;
    if (window != nullptr) {
        m_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
        // Explorer runs at a lower integrity level than an elevated program, whose windows would otherwise
        // not hear its broadcast.
        if (m_taskbar_created != 0)
            ChangeWindowMessageFilterEx(window, m_taskbar_created, MSGFLT_ALLOW, nullptr);
    }
    {
        std::lock_guard guard(m_lock);
        m_window = window;
        m_thread_id = std::this_thread::get_id();
        m_native_id = GetCurrentThreadId();
        m_started = true;
        if (window == nullptr) {
            m_closed = true;
            m_unavailable = "the tray's window could not be made: " + system_error_text(window_error);
        }
    }
    m_changed.notify_all();
    if (window == nullptr)
        return;

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    close();
    // The icons' menus go with them when nothing else holds them; they are destroyed here, on their thread.
    m_icons.clear();
    DestroyWindow(window);
}

void TrayThread::drain() {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::lock_guard guard(m_lock);
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        std::optional<Status> result;
        try {
            result = job->work();
        } catch (const std::exception& error) {
            result = make_error(std::string("the tray failed: ") + error.what());
        }
        {
            std::lock_guard guard(m_lock);
            job->result = std::move(result);
        }
        m_changed.notify_all();
    }
}

void TrayThread::close() {
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        for (const std::shared_ptr<Job>& job : m_jobs)
            job->result = make_error(k_closed_error);
        m_jobs.clear();
    }
    m_changed.notify_all();
}

LRESULT CALLBACK TrayThread::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TrayThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(window, message, wparam, lparam);
}

LRESULT TrayThread::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case k_run_message:
        drain();
        return 0;
    case NotifyIconTray::icon_message:
        on_icon_message(wparam, lparam);
        return 0;
    case WM_COMMAND:
        // Menu commands only: accelerators and controls do not exist here.
        if (HIWORD(wparam) == 0)
            on_command(LOWORD(wparam));
        return 0;
    default:
        break;
    }
    if (m_taskbar_created != 0 && message == m_taskbar_created) {
        // Explorer started afresh and knows no icon: each one is added again with its current tooltip.
        for (const std::shared_ptr<Icon>& icon : m_icons)
            add(*icon);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void TrayThread::on_icon_message(WPARAM wparam, LPARAM lparam) {
    // NOTIFYICON_VERSION_4 puts the event in the low word of lParam, the icon in its high word and the
    // anchor point in wParam; the classic messages put the icon in wParam and the event in lParam.
    for (const std::shared_ptr<Icon>& icon : m_icons) {
        const UINT id = icon->version_4 ? HIWORD(lparam) : static_cast<UINT>(wparam);
        if (id != icon->id())
            continue;
        const UINT event = icon->version_4 ? LOWORD(lparam) : static_cast<UINT>(lparam);
        switch (event) {
        case WM_CONTEXTMENU:
            if (icon->version_4) {
                const POINT at{static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
                open_menu(*icon, at);
            }
            break;
        case WM_RBUTTONUP:
            // In version 4 the WM_CONTEXTMENU that follows opens the menu.
            if (!icon->version_4) {
                POINT at{};
                GetCursorPos(&at);
                open_menu(*icon, at);
            }
            break;
        case WM_LBUTTONDOWN:
            // A new press: whatever came before was not the double click's own release.
            icon->in_double_click = false;
            break;
        case WM_LBUTTONUP:
            if (icon->in_double_click) {
                icon->in_double_click = false;
            } else if (icon->handlers().icon) {
                dispatch([handler = icon->handlers().icon] { handler(TrayIconEvent::left_click); });
            }
            break;
        case WM_LBUTTONDBLCLK:
            icon->in_double_click = true;
            if (icon->handlers().icon)
                dispatch([handler = icon->handlers().icon] { handler(TrayIconEvent::left_double_click); });
            break;
        case NIN_BALLOONUSERCLICK:
            if (icon->handlers().icon)
                dispatch([handler = icon->handlers().icon] { handler(TrayIconEvent::balloon_click); });
            break;
        default:
            break;
        }
        return;
    }
}

void TrayThread::on_command(UINT command) {
    for (const std::shared_ptr<Icon>& icon : m_icons) {
        const std::string* id = icon->menu().id_of(command);
        if (id == nullptr)
            continue;
        // A command for an entry that is disabled (sent by someone other than the menu) does nothing, like a
        // click on it.
        const UINT state = GetMenuState(icon->menu().root(), command, MF_BYCOMMAND);
        if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED)) != 0)
            return;
        if (icon->handlers().menu)
            dispatch([handler = icon->handlers().menu, id = *id] { handler(id); });
        return;
    }
}

void TrayThread::open_menu(Icon& icon, POINT at) {
    // The menu closes when the user clicks elsewhere only if the tray's window is in the foreground, and the
    // message posted after it lets the next right click open it again at once.
    SetForegroundWindow(m_window);
    const UINT alignment = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    TrackPopupMenuEx(icon.menu().root(), alignment | TPM_RIGHTBUTTON, at.x, at.y, m_window, nullptr);
    PostMessageW(m_window, WM_NULL, 0, 0);
}

namespace {

// Tray thread. Appends `items` to `menu`; an error names what could not be made.
Status append_items(TrayThread& thread, HMENU menu, const std::vector<TrayMenuItem>& items, MenuTree& tree) {
    for (const TrayMenuItem& item : items) {
        const UINT state = item.enabled ? 0u : static_cast<UINT>(MF_GRAYED);
        switch (item.kind) {
        case TrayMenuItem::Kind::separator:
            if (!AppendMenuW(menu, MF_SEPARATOR, 0, nullptr)) {
                const DWORD code = GetLastError();
                return failure(code, "the tray menu separator could not be made");
            }
            break;
        case TrayMenuItem::Kind::submenu: {
            HMENU submenu = CreatePopupMenu();
            if (submenu == nullptr) {
                const DWORD code = GetLastError();
                return failure(code, "the tray submenu \"" + item.label + "\" could not be made");
            }
            if (Status children = append_items(thread, submenu, item.children, tree); !children) {
                DestroyMenu(submenu);
                return children;
            }
            const std::wstring label = menu_label(item.label);
            if (!AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(submenu),
                             label.c_str())) {
                const DWORD code = GetLastError();
                Error error = failure(code, "the tray submenu \"" + item.label + "\" could not be made");
                DestroyMenu(submenu);
                return error;
            }
            break;
        }
        case TrayMenuItem::Kind::entry: {
            const UINT command = thread.next_command();
            if (command == 0)
                return make_error("the tray menu has too many entries");
            if (!tree.add(item.id, command))
                return make_error("the tray menu has two entries named " + item.id);
            const std::wstring label = menu_label(item.label);
            if (!AppendMenuW(menu, MF_STRING | state, command, label.c_str())) {
                const DWORD code = GetLastError();
                return failure(code, "the tray menu entry " + item.id + " could not be made");
            }
            break;
        }
        }
    }
    return Status::success();
}

} // namespace

} // namespace notify_icon

NotifyIconMenu::NotifyIconMenu(std::shared_ptr<notify_icon::MenuTree> tree) : m_tree(std::move(tree)) {}

NotifyIconMenu::~NotifyIconMenu() = default;

std::shared_ptr<TrayMenuEntry> NotifyIconMenu::entry(std::string_view id) {
    const std::optional<UINT> command = m_tree->command_of(id);
    if (!command)
        return nullptr;
    return std::make_shared<notify_icon::Entry>(m_tree, *command);
}

HMENU NotifyIconMenu::handle() const {
    return m_tree->root();
}

NotifyIconTray::NotifyIconTray(Dispatcher dispatcher, ShellNotify shell_notify)
    : m_thread(std::make_shared<notify_icon::TrayThread>(std::move(dispatcher), std::move(shell_notify))) {
    m_thread->start();
}

NotifyIconTray::~NotifyIconTray() {
    shut_down();
}

Result<std::unique_ptr<TrayMenu>> NotifyIconTray::create_menu(const std::vector<TrayMenuItem>& items) {
    std::shared_ptr<notify_icon::MenuTree> made;
    Status status = m_thread->run([this, &items, &made]() -> Status {
        HMENU root = CreatePopupMenu();
        if (root == nullptr) {
            const DWORD code = GetLastError();
            return failure(code, "the tray menu could not be made");
        }
        auto tree = std::make_shared<notify_icon::MenuTree>(m_thread, root);
        if (Status appended = notify_icon::append_items(*m_thread, root, items, *tree); !appended)
            return appended;
        made = std::move(tree);
        return Status::success();
    });
    if (!status)
        return make_error(status.error());
    return std::unique_ptr<TrayMenu>(std::make_unique<NotifyIconMenu>(std::move(made)));
}

Status NotifyIconTray::create_icon(const std::string& id, const std::string& tooltip,
                                   std::unique_ptr<TrayMenu> menu, TrayHandlers handlers) {
    auto* own_menu = dynamic_cast<NotifyIconMenu*>(menu.get());
    if (own_menu == nullptr || own_menu->tree()->thread() != m_thread)
        return make_error("the tray icon's menu was not made by this tray");
    {
        std::lock_guard guard(m_mutex);
        if (m_icons.find(id) != m_icons.end())
            return make_error("the tray already has an icon named " + id);
    }

    std::shared_ptr<notify_icon::Icon> made;
    Status status = m_thread->run([&]() -> Status {
        auto icon = std::make_shared<notify_icon::Icon>(m_thread, m_thread->next_icon_id(), widen(tooltip),
                                                        own_menu->tree(), std::move(handlers));
        if (!m_thread->add(*icon))
            return make_error("the notification area did not take the icon");
        m_thread->add_icon(icon);
        made = std::move(icon);
        return Status::success();
    });
    if (!status)
        return status;
    std::lock_guard guard(m_mutex);
    m_icons.emplace(id, std::move(made));
    return Status::success();
}

std::shared_ptr<TrayIcon> NotifyIconTray::find_icon(std::string_view id) {
    std::lock_guard guard(m_mutex);
    auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : found->second;
}

Status NotifyIconTray::show_balloon(std::string_view icon_id, const std::string& title,
                                    const std::string& body) {
    std::shared_ptr<notify_icon::Icon> icon;
    {
        std::lock_guard guard(m_mutex);
        auto found = m_icons.find(icon_id);
        if (found != m_icons.end())
            icon = found->second;
    }
    if (!icon)
        return make_error("the tray has no icon to show a balloon from");
    return icon->show_balloon(title, body);
}

void NotifyIconTray::shut_down() {
    {
        std::lock_guard guard(m_mutex);
        m_icons.clear();
    }
    m_thread->shut_down();
}

HWND NotifyIconTray::window() const {
    return m_thread->window();
}

DWORD NotifyIconTray::thread_id() const {
    return m_thread->thread_id();
}

} // namespace velmora
