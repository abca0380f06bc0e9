#pragma once

// The notification-area icon as the program sees it: built once at start-up, refreshed from the timer's
// snapshot after every change, and the handlers of its menu and its icon. The platform draws it (TrayHost).

#include "core/result.h"
#include "platform/console.h"
#include "platform/event_sink.h"
#include "platform/keep_awake.h"
#include "platform/tray_host.h"
#include "platform/tray_refresher.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "system/notifier.h"
#include "system/power.h"
#include "timer/timer_operations.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace velmora {

// What the menu's handlers reach; all of it outlives the tray.
struct TrayContext {
    SharedTimer& timer;
    TimerOperations& operations;
    const SettingsStore& settings;
    EventSink& events;
    Notifier& notifier;
    PowerActions& power;
    Console& console;
    MainWindow& window;
    KeepAwake& keep_awake;
    // Switches "Smart Screen Off" on when it is off and off when it is on.
    std::function<void()> toggle_screen_off;
    // Asks the shell to end the program with exit code 0 (the shell ends the process itself when it cannot).
    std::function<void()> quit_application;
};

// Brings the window "main" forward: shown, un-minimized, focused, and in front of every other window without
// staying there unless `always_on_top` is on. Every failure is ignored.
void show_main_window(MainWindow& window, const SettingsStore& settings);

// The left click on the icon: hides the window only when it is visible, not minimized and focused; shows it
// in every other case, also when one of the three queries fails.
void toggle_main_window(MainWindow& window, const SettingsStore& settings);

class Tray final : public TrayRefresher {
public:
    explicit Tray(TrayContext context);

    // Creates the menu and the icon "main_tray" in the stored language. An error ends the build and is
    // returned; the program then goes on without a tray and refreshes change nothing.
    Status build(TrayHost& host);

    // Sets the tooltip, the status line and the changing entries from `state` in the stored language. Any
    // thread; never fails towards its caller.
    void refresh_tray(const TimerState& state) override;

    // The menu's entries by their menu-event identifier; an unknown identifier does nothing.
    void handle_menu(std::string_view id);
    void handle_icon(TrayIconEvent event);

private:
    // The entries that change after start-up, in this order.
    enum Kept { status_info, snooze_10, snooze_30, pause_resume, cancel, kept_count };

    void snooze(std::uint64_t seconds);
    void pause_or_resume();
    void cancel_timer();
    // Refreshes the tray with `state` and reports it to the page as "timer-tick".
    void report(const TimerState& state);
    void run_power_action(PowerAction action, bool forced, bool dry_run);

    TrayContext m_context;
    // Set once the icon exists; refreshes look the icon up through it.
    std::atomic<TrayHost*> m_host = nullptr;
    // Empty until the build has created the menu; held for the whole menu part of a refresh.
    std::mutex m_kept_lock;
    std::array<std::shared_ptr<TrayMenuEntry>, kept_count> m_kept;
};

} // namespace velmora
