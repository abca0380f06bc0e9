#include "tray/tray.h"

#include "timer/texts.h"
#include "tray/tray_texts.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

// The build creates the icon under this identifier and each refresh finds it again by it, so both
// must use the same constant.
constexpr const char* k_icon_id = "main_tray";
// In seconds: 600 is the 10 minutes that the labels of "snooze_10" promise, and 1800 below is the
// 30 minutes of "snooze_30".
constexpr std::uint64_t k_short_snooze = 600;
constexpr std::uint64_t k_long_snooze = 1800;

// The menu-event identifiers of the kept entries, in the order of Tray::Kept.
constexpr std::array<std::string_view, 5> k_kept_ids{"status_info", "snooze_10", "snooze_30", "pause_resume",
                                                     "cancel"};

// The identifiers are a contract with two other places: handle_menu compares against them, and
// k_kept_ids must find five of them or the build fails. Entries inside the submenu use the same
// flat identifiers, so their clicks need no separate handler.
std::vector<TrayMenuItem> menu_items(const TrayLabels& labels) {
    using Item = TrayMenuItem;
    return {
        Item::entry("status_info", labels.status_info, false),
        Item::entry("show", labels.show),
        Item::separator(),
        Item::entry("snooze_10", labels.snooze_10),
        Item::entry("snooze_30", labels.snooze_30),
        Item::entry("pause_resume", labels.pause_resume, false),
        Item::entry("cancel", labels.cancel, false),
        Item::separator(),
        Item::entry("screen_off", labels.screen_off),
        Item::submenu(labels.quick_actions,
                      {Item::entry("shutdown_now", labels.shutdown_now),
                       Item::entry("restart_now", labels.restart_now),
                       Item::entry("sleep_now", labels.sleep_now), Item::entry("lock_now", labels.lock_now)}),
        Item::entry("settings", labels.settings),
        Item::separator(),
        Item::entry("quit", labels.quit),
    };
}

} // namespace

void show_main_window(MainWindow& window, const SettingsStore& settings) {
    // Showing, un-minimizing and focusing is what brings a window forward on the desktop (the shell restores,
    // raises and activates it); the failures of each step do not stop the next.
    static_cast<void>(window.show());
    static_cast<void>(window.unminimize());
    static_cast<void>(window.focus());
    // Above everything for a moment, which puts it in front of the other windows without keeping it there.
    static_cast<void>(window.set_always_on_top(true));
    // The setting is read at each call, so a change applies the next time the window is brought
    // forward. When it is on, the flag just set is left in place.
    if (!settings.load_settings().always_on_top)
        static_cast<void>(window.set_always_on_top(false));
}

void toggle_main_window(MainWindow& window, const SettingsStore& settings) {
    const Result<bool> visible = window.is_visible();
    const Result<bool> minimized = window.is_minimized();
    const Result<bool> focused = window.is_focused();
    // Each result is tested before it is dereferenced. A window that is visible and not minimized
    // but lies behind another one is not focused, so a click raises it instead of hiding it.
    if (visible && *visible && minimized && !*minimized && focused && *focused) {
        static_cast<void>(window.hide());
        return;
    }
    show_main_window(window, settings);
}

Tray::Tray(TrayContext context) : m_context(std::move(context)) {}

Status Tray::build(TrayHost& host) {
    const TrayLabels labels = build_labels(m_context.settings.load_settings().language);

    Result<std::unique_ptr<TrayMenu>> menu = host.create_menu(menu_items(labels));
    if (!menu)
        return make_error(menu.error());

    // Collected in a local array first, so a missing entry ends the build without leaving m_kept
    // half filled.
    std::array<std::shared_ptr<TrayMenuEntry>, kept_count> kept;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The shared handle keeps the entry usable after the menu itself has been moved into the
        // icon below.
        kept[i] = (*menu)->entry(k_kept_ids[i]);
        if (!kept[i])
            return make_error("The tray menu has no entry \"" + std::string(k_kept_ids[i]) + "\"");
    }
    {
        std::lock_guard guard(m_kept_lock);
        m_kept = kept;
    }

    // Both callbacks hold the address of this tray, so it must stay alive for as long as the host
    // can deliver events.
    TrayHandlers handlers{[this](std::string_view id) { handle_menu(id); },
                          [this](TrayIconEvent event) { handle_icon(event); }};
    if (Status created = host.create_icon(k_icon_id, labels.tooltip, std::move(*menu), std::move(handlers));
        !created) {
        // Without an icon nobody sees the menu: the entries are let go so that refreshes change nothing.
        std::lock_guard guard(m_kept_lock);
        m_kept = {};
        return created;
    }
    // Stored last: until then a refresh finds null here and skips the tooltip. Only the address is
    // kept, so the host must outlive its use by refreshes.
    m_host.store(&host);
    return Status::success();
}

void Tray::refresh_tray(const TimerState& state) {
    const std::string language = m_context.settings.load_settings().language;

    if (TrayHost* host = m_host.load()) {
        if (std::shared_ptr<TrayIcon> icon = host->find_icon(k_icon_id))
            static_cast<void>(icon->set_tooltip(tray_tooltip(state, language)));
    }

    std::lock_guard guard(m_kept_lock);
    if (!m_kept[status_info])
        return;
    // Each change is attempted even when an earlier one failed.
    const TrayEntryStates entries = tray_entry_states(state, language);
    static_cast<void>(m_kept[status_info]->set_label(tray_status_line(state, language)));
    static_cast<void>(m_kept[pause_resume]->set_label(entries.pause_resume_label));
    static_cast<void>(m_kept[pause_resume]->set_enabled(entries.pause_resume_enabled));
    static_cast<void>(m_kept[cancel]->set_enabled(entries.cancel_enabled));
    static_cast<void>(m_kept[snooze_10]->set_label(entries.snooze_10_label));
    static_cast<void>(m_kept[snooze_30]->set_label(entries.snooze_30_label));
    static_cast<void>(m_kept[snooze_10]->set_enabled(entries.snooze_enabled));
    static_cast<void>(m_kept[snooze_30]->set_enabled(entries.snooze_enabled));
}

void Tray::handle_menu(std::string_view id) {
    if (id == "show") {
        show_main_window(m_context.window, m_context.settings);
    } else if (id == "settings") {
        show_main_window(m_context.window, m_context.settings);
        // Emitted after the window has been brought forward, so the page's reaction to it happens
        // in a window the user can see.
        m_context.events.emit("open-settings", Json());
    } else if (id == "snooze_10") {
        snooze(k_short_snooze);
    } else if (id == "snooze_30") {
        snooze(k_long_snooze);
    } else if (id == "pause_resume") {
        pause_or_resume();
    } else if (id == "cancel") {
        cancel_timer();
    } else if (id == "screen_off") {
        m_context.toggle_screen_off();
    } else if (id == "shutdown_now" || id == "restart_now" || id == "sleep_now") {
        // Read at the click, so the forced and dry-run choices are the current ones. Sleep takes
        // only the dry-run flag and always passes false for forced.
        const AppSettings settings = m_context.settings.load_settings();
        if (id == "shutdown_now")
            run_power_action(PowerAction::shutdown, settings.forced_shutdown, settings.dry_run);
        else if (id == "restart_now")
            run_power_action(PowerAction::restart, settings.forced_shutdown, settings.dry_run);
        else
            run_power_action(PowerAction::sleep, false, settings.dry_run);
    } else if (id == "lock_now") {
        // Locking is always real and reads no settings: it loses nothing and is what the user asked for.
        run_power_action(PowerAction::lock, false, false);
    } else if (id == "quit") {
        // Comes before the quit request, which may end the process without returning here.
        m_context.keep_awake.release();
        m_context.quit_application();
    }
}

void Tray::handle_icon(TrayIconEvent event) {
    switch (event) {
    case TrayIconEvent::left_click:
        // Only the single click can hide the window; the events below can only show it.
        toggle_main_window(m_context.window, m_context.settings);
        break;
    case TrayIconEvent::left_double_click:
    case TrayIconEvent::balloon_click:
        // A notification has no buttons of its own on every desktop (the timer's last warning among them):
        // clicking it opens the window, where its buttons are.
        show_main_window(m_context.window, m_context.settings);
        break;
    }
}

void Tray::snooze(std::uint64_t seconds) {
    // Postpones a running or paused timer, or starts a countdown with the last used action when none runs.
    const Result<TimerState> state = m_context.operations.postpone(seconds);
    const std::string language = m_context.settings.load_settings().language;
    if (!state) {
        // The menu has no place for the answer: the refusal is told the way the menu's other news is.
        m_context.notifier.notify(std::string(product_title(language)), state.error());
        return;
    }
    report(*state);
    const TrayNotification message =
        tray_postponed_notification(state->action, seconds, state->remaining_seconds, language);
    m_context.notifier.notify(message.title, message.body);
}

void Tray::pause_or_resume() {
    TimerStatus status;
    {
        std::lock_guard guard(m_context.timer.lock());
        status = m_context.timer.engine().status;
    }
    if (status == TimerStatus::running) {
        const TimerState state = m_context.operations.pause();
        report(state);
        const TrayNotification message =
            tray_paused_notification(state.action, m_context.settings.load_settings().language);
        m_context.notifier.notify(message.title, message.body);
    } else if (status == TimerStatus::paused) {
        const Result<TimerState> state = m_context.operations.resume();
        if (!state)
            return;
        report(*state);
        const std::string language = m_context.settings.load_settings().language;
        const TrayNotification message =
            waits_for_program(*state)
                ? tray_resumed_waiting_notification(state->action, state->program->name, language)
                : tray_resumed_notification(state->action, state->remaining_seconds, language);
        m_context.notifier.notify(message.title, message.body);
    }
}

void Tray::cancel_timer() {
    PowerAction action;
    {
        std::lock_guard guard(m_context.timer.lock());
        // Copied before the cancellation so that the notification names the action the user called
        // off, whatever the engine holds afterwards.
        action = m_context.timer.engine().action;
    }
    report(m_context.operations.cancel());
    // Sent in addition to the "timer-tick" from report, and after it, so the page already has the
    // new state when it learns that the tray cancelled.
    m_context.events.emit("tray-cancel-timer", Json());
    const TrayNotification message =
        tray_cancelled_notification(action, m_context.settings.load_settings().language);
    m_context.notifier.notify(message.title, message.body);
}

// Called right after an operation, so the menu and the page show the change without waiting for
// the worker's next pass, which may be about a second away.
void Tray::report(const TimerState& state) {
    refresh_tray(state);
    m_context.events.emit("timer-tick", to_json(state));
}

void Tray::run_power_action(PowerAction action, bool forced, bool dry_run) {
    // The tray shows neither the outcome nor its text.
    static_cast<void>(execute_power_action(m_context.power, m_context.console, action, forced, dry_run));
}

} // namespace velmora
