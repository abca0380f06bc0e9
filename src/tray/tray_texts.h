#pragma once

// Every text the tray shows, and the state of its changing menu entries, as pure functions of the timer's
// snapshot and the stored language. Two language rules meet here on purpose: the labels built at start-up
// are English only when the language is exactly "en" (Arabic otherwise, with the English after " | "),
// while the texts renewed at each refresh are Arabic only when the language is exactly "ar".

#include "timer/timer_engine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The labels the menu and the icon are created with, all in the build language.
struct TrayLabels {
    std::string status_info;
    std::string show;
    std::string snooze_10;
    std::string snooze_30;
    std::string pause_resume;
    std::string cancel;
    std::string screen_off;
    std::string quick_actions;
    std::string shutdown_now;
    std::string restart_now;
    std::string sleep_now;
    std::string lock_now;
    std::string settings;
    std::string quit;
    std::string tooltip;

    friend bool operator==(const TrayLabels&, const TrayLabels&) = default;
};

// The kept entries that change at every refresh (the status line is tray_status_line).
struct TrayEntryStates {
    std::string pause_resume_label;
    bool pause_resume_enabled = false;
    bool cancel_enabled = false;
    std::string snooze_10_label;
    std::string snooze_30_label;
    bool snooze_enabled = true;

    friend bool operator==(const TrayEntryStates&, const TrayEntryStates&) = default;
};

// A title and a body for a desktop notification sent by the tray.
struct TrayNotification {
    std::string title;
    std::string body;

    friend bool operator==(const TrayNotification&, const TrayNotification&) = default;
};

// English when the language is exactly "en", Arabic for any other value.
TrayLabels build_labels(std::string_view language);

// Refresh texts: Arabic when the language is exactly "ar", English for any other value.
std::string tray_tooltip(const TimerState& state, std::string_view language);
std::string tray_status_line(const TimerState& state, std::string_view language);
TrayEntryStates tray_entry_states(const TimerState& state, std::string_view language);

// The wording (title and body) is English only for "en"; the action name and the durations inside the body
// are Arabic only for "ar", so any other language gets the Arabic wording around English names.
TrayNotification tray_cancelled_notification(PowerAction action, std::string_view language);
TrayNotification tray_postponed_notification(PowerAction action, std::uint64_t added_seconds,
                                             std::uint64_t remaining_seconds, std::string_view language);
TrayNotification tray_paused_notification(PowerAction action, std::string_view language);
TrayNotification tray_resumed_notification(PowerAction action, std::uint64_t remaining_seconds,
                                           std::string_view language);
// The resume of a timer that still waits for `program` to end.
TrayNotification tray_resumed_waiting_notification(PowerAction action, std::string_view program,
                                                   std::string_view language);

} // namespace velmora
