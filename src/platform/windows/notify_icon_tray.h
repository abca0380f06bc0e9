#pragma once

// Shell_NotifyIconW: the notification-area icon with its popup menu and its balloons, on a thread of its own.

#include "platform/tray_host.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
// shellapi.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace velmora {

// `text` cut to fit a fixed NOTIFYICONDATAW field of `capacity` units with its terminating null: at most
// capacity - 1 units, and never half of a surrogate pair.
std::wstring fit_notify_field(std::wstring_view text, std::size_t capacity);

namespace notify_icon {
class TrayThread;
class MenuTree;
class Icon;
} // namespace notify_icon

// A menu made by NotifyIconTray::create_menu. The entries it hands out stay safe to call after the menu, its
// icon and the tray are gone: they answer an error then.
class NotifyIconMenu final : public TrayMenu {
public:
    explicit NotifyIconMenu(std::shared_ptr<notify_icon::MenuTree> tree);
    ~NotifyIconMenu() override;

    std::shared_ptr<TrayMenuEntry> entry(std::string_view id) override;

    // The popup menu; its submenus hang from it.
    HMENU handle() const;
    const std::shared_ptr<notify_icon::MenuTree>& tree() const { return m_tree; }

private:
    std::shared_ptr<notify_icon::MenuTree> m_tree;
};

// The icon lives on a thread the tray owns, with a hidden top-level window that receives the icon's callback
// message and the menu's commands. Hidden rather than message-only, because only top-level windows hear the
// "TaskbarCreated" broadcast after Explorer restarts; on it every icon is added again with its current
// tooltip.
//
// Threads: menus, entries, icons and their changes may be used from any thread. Off the tray's thread each
// request is handed to it and the caller waits until it has been carried out; this also works while the popup
// menu is open, since the menu's own loop dispatches the hand-over. Once the tray has shut down, requests
// answer an error instead of waiting. The handlers are never called on the tray's thread: every click is
// passed to the dispatcher given at construction, because the handlers take the timer's lock and drive the
// window and the tray, which would stall or deadlock the thread that has to carry those requests out.
//
// Clicks follow the notification area's messages (NOTIFYICON_VERSION_4, or the classic ones where the shell
// does not take that version): WM_CONTEXTMENU (or a released right button) opens the menu, a released left
// button is a left click, WM_LBUTTONDBLCLK a double click. A double click brings two releases of the left
// button, one before and one after WM_LBUTTONDBLCLK; the first is reported at once, as a single click is not
// delayed to wait for a second one, and the release that ends the double click is not reported, so that the
// double click, which shows the window, is the last word.
class NotifyIconTray final : public TrayHost {
public:
    using Dispatcher = std::function<void(std::function<void()>)>;
    // Shell_NotifyIconW itself, or a stand-in that tests put in front of it. Called on the tray's thread.
    using ShellNotify = std::function<BOOL(DWORD message, NOTIFYICONDATAW& data)>;

    // The class of the tray's window, and the message the notification area sends it about an icon.
    static constexpr const wchar_t* window_class = L"VelmoraNotifyIconTray";
    static constexpr UINT icon_message = WM_APP + 1;

    // Starts the tray's thread and its window. Without them every later call answers an error.
    explicit NotifyIconTray(Dispatcher dispatcher, ShellNotify shell_notify = {});
    // Shuts the tray down.
    ~NotifyIconTray() override;
    NotifyIconTray(const NotifyIconTray&) = delete;
    NotifyIconTray& operator=(const NotifyIconTray&) = delete;

    // Labels take "&&" for every "&", so that each is shown as it is rather than underlining the next letter.
    Result<std::unique_ptr<TrayMenu>> create_menu(const std::vector<TrayMenuItem>& items) override;
    // The icon shows the system's application icon, as the executable carries no icon of its own yet. The
    // tooltip is cut to the 127 units the notification area takes, here and in set_tooltip.
    Status create_icon(const std::string& id, const std::string& tooltip, std::unique_ptr<TrayMenu> menu,
                       TrayHandlers handlers) override;
    std::shared_ptr<TrayIcon> find_icon(std::string_view id) override;

    // A balloon from the icon `icon_id` with the title and the body (cut to 63 and 255 units), everything
    // else left at the shell's defaults. Fails when there is no such icon, when the body is empty (an empty
    // text takes a balloon away instead of showing one) and when the shell refuses it.
    Status show_balloon(std::string_view icon_id, const std::string& title, const std::string& body);

    // Removes every icon, destroys the window and ends the tray's thread; later requests fail. Never called
    // on the tray's thread. Safe to call twice.
    void shut_down();

    // The tray's window and thread (null and 0 when they could not be made).
    HWND window() const;
    DWORD thread_id() const;

private:
    std::shared_ptr<notify_icon::TrayThread> m_thread;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<notify_icon::Icon>, std::less<>> m_icons;
};

} // namespace velmora
