#pragma once

// The notification-area icon and its menu as the core drives them: the core describes the menu, the
// platform creates it (a StatusNotifierItem with a D-Bus menu on Linux, Shell_NotifyIcon with a popup menu on
// Windows) and reports the user's clicks back.

#include "core/result.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One row of the menu: an entry with its menu-event identifier, a separator, or a submenu of entries.
struct TrayMenuItem {
    enum class Kind { entry, separator, submenu };

    Kind kind = Kind::entry;
    std::string id;
    std::string label;
    bool enabled = true;
    std::vector<TrayMenuItem> children;

    static TrayMenuItem entry(std::string id, std::string label, bool enabled = true) {
        return {Kind::entry, std::move(id), std::move(label), enabled, {}};
    }
    static TrayMenuItem separator() { return {Kind::separator, {}, {}, true, {}}; }
    static TrayMenuItem submenu(std::string label, std::vector<TrayMenuItem> children) {
        return {Kind::submenu, {}, std::move(label), true, std::move(children)};
    }
};

// A created menu entry whose label and enabled state change later. May be called from any thread: the
// adapter applies the change on the user-interface thread and returns once it is done.
class TrayMenuEntry {
public:
    virtual ~TrayMenuEntry() = default;
    virtual Status set_label(const std::string& label) = 0;
    virtual Status set_enabled(bool enabled) = 0;
};

// A created menu; the core asks it for the entries it keeps before handing it to the icon.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    // The entry with this menu-event identifier, or null.
    virtual std::shared_ptr<TrayMenuEntry> entry(std::string_view id) = 0;
};

// The icon in the notification area. May be called from any thread, like TrayMenuEntry.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Status set_tooltip(const std::string& tooltip) = 0;
};

// Clicks on the icon itself. A right click is not reported: it opens the menu by itself.
enum class TrayIconEvent {
    left_click,        // the left button released after a single click
    left_double_click, // a double click of the left button
    balloon_click,     // a click on a notification shown from the icon (Windows balloons)
};

// The platform calls these off its user-interface thread (the Linux shell hands them to its command thread):
// they take the timer's and the tray's locks and drive the window, whose operations wait for that thread.
struct TrayHandlers {
    std::function<void(std::string_view id)> menu;
    std::function<void(TrayIconEvent event)> icon;
};

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Creates every entry, separator and submenu of `items` in order. An error names what could not be made.
    virtual Result<std::unique_ptr<TrayMenu>> create_menu(const std::vector<TrayMenuItem>& items) = 0;
    // Creates the icon `id` with the application's default window icon, the tooltip and the menu (opened by
    // the right button only). The handlers stay attached for the icon's life.
    virtual Status create_icon(const std::string& id, const std::string& tooltip,
                               std::unique_ptr<TrayMenu> menu, TrayHandlers handlers) = 0;
    // The icon created with `id`, or null when there is none.
    virtual std::shared_ptr<TrayIcon> find_icon(std::string_view id) = 0;
};

} // namespace velmora
