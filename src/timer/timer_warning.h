#pragma once

// The last warning before a timer's action: decided with the timer lock held wherever the timer changes,
// carried out after the lock is released. It comes on the worker pass that first sees a running timer
// within warning_lead_seconds of its end (an idle timer: of its threshold), once each time the timer comes
// there from further away, so a timer started with the lead or less gets none. It is withdrawn when the
// timer stops running (cancelled, paused, completed), moves away from its end again (postponed past the
// lead, or an idle timer whose idle time input has reset), or is replaced by a newly started one.

#include "platform/event_sink.h"
#include "platform/notification_service.h"
#include "settings/settings_store.h"
#include "system/notifier.h"
#include "timer/timer_engine.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::uint64_t warning_lead_seconds = 60;
// What the warning's Postpone adds: the tray's shorter snooze.
inline constexpr std::uint64_t warning_postpone_seconds = 600;

// Why the warning's state is settled.
enum class WarningStep {
    // The worker's pass: the only step that shows a warning.
    pass,
    // A timer was started or restored: whatever the one before it had warned is over.
    new_run,
    // Any other operation on the timer (pause, resume, postpone, cancel).
    change,
};

// What to do with the warning once the timer lock is released.
struct WarningChange {
    bool show = false;
    std::uint64_t revision = 0;
    PowerAction action = PowerAction::shutdown;
    std::uint64_t seconds_left = 0;
};

// With the timer lock held, after `engine` changed: updates the engine's warning fields and returns the
// change to carry out, if any.
std::optional<WarningChange> settle_warning(TimerEngine& engine, WarningStep step);

// The warning's body: "SHUT DOWN in 60 secs", with the dry-run wording in front when the action is only
// simulated, and how to postpone when the service shows no buttons. English when `language` is "en".
std::string warning_body(PowerAction action, std::uint64_t seconds_left, bool dry_run, bool with_buttons,
                         std::string_view language);
WarningNotice warning_notice(PowerAction action, std::uint64_t seconds_left, bool dry_run,
                             std::string_view language);

// Shows and withdraws the warning on the desktop (through the Notifier, so only while notifications are on)
// and in the page ("timer-warning" with the seconds left, null when withdrawn). Any thread; changes older
// than one already carried out are dropped, so the last decision under the timer lock is the one that
// stands.
class TimerWarning {
public:
    TimerWarning(const SettingsStore& settings, Notifier& notifier, EventSink& events);

    // What the warning's buttons do; set once while wiring, before the worker starts.
    void set_answer_handler(std::function<void(WarningAnswer)> handler);

    void apply(const std::optional<WarningChange>& change);

private:
    const SettingsStore& m_settings;
    Notifier& m_notifier;
    EventSink& m_events;
    std::function<void(WarningAnswer)> m_answer;

    std::mutex m_lock;
    std::uint64_t m_applied_revision = 0;
    bool m_shown = false;
};

} // namespace velmora
