#pragma once

// The timer commands as the page and the command table see them: each runs its timer operation and then,
// with the timer lock released, does the command's own extras (tray refresh, notification, "timer-tick").
// A refused operation does nothing else and passes its text on.

#include "core/result.h"
#include "platform/event_sink.h"
#include "platform/tray_refresher.h"
#include "settings/settings_store.h"
#include "system/notifier.h"
#include "timer/timer_operations.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Start and postpone notification bodies. English templates only when `language` is "en"; action names and
// durations Arabic only when it is "ar".
std::string countdown_started_body(PowerAction action, std::uint64_t seconds, std::string_view language);
std::string specific_time_started_body(PowerAction action, std::string_view time, std::string_view language);
std::string idle_timer_started_body(PowerAction action, std::uint64_t seconds, std::string_view language);
std::string after_program_started_body(PowerAction action, std::string_view program,
                                       std::string_view language);
std::string postponed_body(PowerAction action, std::uint64_t added_seconds, std::uint64_t remaining_seconds,
                           std::string_view language);

class TimerCommands {
public:
    // `tray` may be null until the tray exists.
    TimerCommands(TimerOperations& operations, const SettingsStore& settings, Notifier& notifier,
                  EventSink& events, TrayRefresher* tray = nullptr);

    void set_tray(TrayRefresher* tray) { m_tray.store(tray); }

    // Refreshes the tray and sends the countdown start notification.
    Result<TimerState> start_countdown(std::uint64_t seconds, PowerAction action);
    // Refreshes the tray and sends the specific-time start notification with the target's clock text.
    Result<TimerState> start_specific_time(std::string_view text, PowerAction action);
    // Refreshes the tray and sends the idle start notification.
    Result<TimerState> start_idle_timer(std::uint64_t seconds, PowerAction action);
    // Refreshes the tray and sends the start notification naming the program.
    Result<TimerState> start_after_program(std::uint32_t pid, std::optional<std::uint64_t> start_time,
                                           PowerAction action);
    // These three refresh the tray.
    TimerState pause_timer();
    Result<TimerState> resume_timer();
    TimerState cancel_timer();
    // Refreshes the tray, sends the postponed notification and reports the state as "timer-tick".
    Result<TimerState> postpone_timer(std::uint64_t extra_seconds);

private:
    void refresh_tray(const TimerState& state);
    // The stored language, read at the moment of notifying.
    std::string language() const;
    void notify(std::string_view language, const std::string& body);

    TimerOperations& m_operations;
    const SettingsStore& m_settings;
    Notifier& m_notifier;
    EventSink& m_events;
    std::atomic<TrayRefresher*> m_tray;
};

} // namespace velmora
