#pragma once

// The notification-area icon behind the TrayHost port: a StatusNotifierItem of our own on the session bus,
// with a GtkMenu exported as a D-Bus menu.

#include "platform/tray_host.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/main_thread_call.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class StatusNotifierIcon;

// The item is our own rather than an application-indicator library's, because those cannot report a left
// click: `Activate` (the left click of the notification-area host) is reported as TrayIconEvent::left_click,
// and the host opens the exported menu by itself on a right click. The menu is a GtkMenu exported with
// libdbusmenu-gtk, so its separators, submenu and insensitive entries are the host's own, and label and
// sensitivity changes reach the host as they are made.
//
// Without a StatusNotifierWatcher on the bus the icon is still created and served; it registers with every
// watcher that appears later, so a panel started after the program still shows it.
//
// Threads: GTK objects live on the main thread. create_menu, create_icon and the entries' and icons' changes
// may be called from any thread; off the main thread they are handed to it and the caller waits, and after
// shut_down they answer an error instead of waiting for a loop that no longer runs. The handlers are never
// called on the main thread: every click is passed to the dispatcher given at construction (the program's
// command queue). The handlers take the timer lock and call the window, which itself waits for the main
// thread, so running them there would stall the loop or deadlock it.
//
// Built on the main thread and destroyed there; entries handed out stay safe to call after that.
class StatusNotifierTray final : public TrayHost {
public:
    using Dispatcher = std::function<void(std::function<void()>)>;

    StatusNotifierTray(const MainThread& main_thread, Dispatcher dispatcher);
    ~StatusNotifierTray() override;
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    Result<std::unique_ptr<TrayMenu>> create_menu(const std::vector<TrayMenuItem>& items) override;
    // One icon per program: it takes the item's fixed object paths on the bus.
    Status create_icon(const std::string& id, const std::string& tooltip, std::unique_ptr<TrayMenu> menu,
                       TrayHandlers handlers) override;
    std::shared_ptr<TrayIcon> find_icon(std::string_view id) override;

    // Main thread, once the loop has ended: pending and later changes fail instead of waiting.
    void shut_down();

private:
    MainThread m_main_thread;
    MainThreadCalls m_calls;
    Dispatcher m_dispatcher;

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<StatusNotifierIcon>, std::less<>> m_icons;
};

} // namespace velmora
