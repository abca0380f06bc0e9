#include "timer/timer_warning.h"

#include "timer/texts.h"

#include <utility>

namespace velmora {

std::optional<WarningChange> settle_warning(TimerEngine& engine, WarningStep step) {
    if (step == WarningStep::new_run)
        engine.warning_armed = false;
    const bool running = engine.status == TimerStatus::running;
    // A timer waiting for its program is as far from its end as can be.
    const bool before_lead =
        running && (engine.remaining_seconds > warning_lead_seconds || waits_for_program(engine));
    if (before_lead)
        engine.warning_armed = true;

    if (engine.warning_shown && (!running || before_lead || step == WarningStep::new_run)) {
        engine.warning_shown = false;
        return WarningChange{false, ++engine.warning_revision, engine.action, 0};
    }
    if (step == WarningStep::pass && running && engine.warning_armed && !engine.warning_shown &&
        !before_lead && engine.remaining_seconds > 0) {
        engine.warning_armed = false;
        engine.warning_shown = true;
        return WarningChange{true, ++engine.warning_revision, engine.action, engine.remaining_seconds};
    }
    return std::nullopt;
}

std::string warning_body(PowerAction action, std::uint64_t seconds_left, bool dry_run, bool with_buttons,
                         std::string_view language) {
    const std::string name = action_display_name(action, language);
    const std::string left = seconds_count_text(seconds_left, language);
    if (uses_english_templates(language)) {
        std::string body = (dry_run ? "[Dry Run] Will simulate: " : "") + name + " in " + left;
        if (!with_buttons)
            body += "\nTo postpone or cancel, use the tray icon or the Velmora window.";
        return body;
    }
    std::string body = (dry_run ? "[وضع تجريبي] ستتم محاكاة: " : "") + name + " خلال " + left;
    if (!with_buttons)
        body += "\nللتأجيل أو الإلغاء استخدم أيقونة فيلمورا في شريط النظام أو نافذة فيلمورا.";
    return body;
}

WarningNotice warning_notice(PowerAction action, std::uint64_t seconds_left, bool dry_run,
                             std::string_view language) {
    const bool english = uses_english_templates(language);
    return WarningNotice{
        std::string(product_title(language)), warning_body(action, seconds_left, dry_run, true, language),
        warning_body(action, seconds_left, dry_run, false, language),
        english ? "Postpone 10 min" : "تأجيل 10 دقائق", english ? "Cancel timer" : "إلغاء المؤقت"};
}

TimerWarning::TimerWarning(const SettingsStore& settings, Notifier& notifier, EventSink& events)
    : m_settings(settings), m_notifier(notifier), m_events(events) {}

void TimerWarning::set_answer_handler(std::function<void(WarningAnswer)> handler) {
    m_answer = std::move(handler);
}

void TimerWarning::apply(const std::optional<WarningChange>& change) {
    if (!change)
        return;
    // Held across the service's calls, so that two changes never reach it out of order.
    std::lock_guard guard(m_lock);
    // If revision 5 gets the lock before revision 4, the 4 is dropped here, so a late show cannot
    // bring back a withdrawn warning.
    if (change->revision <= m_applied_revision)
        return;
    m_applied_revision = change->revision;

    if (!change->show) {
        // A show the notifier turned down leaves m_shown false, so its later withdrawal reaches
        // neither the desktop nor the page.
        if (!m_shown)
            return;
        m_shown = false;
        m_notifier.withdraw_warning();
        m_events.emit("timer-warning", Json(nullptr));
        return;
    }

    // Dry run and language are read when the warning is shown, while the action and the seconds
    // left date from the decision.
    const AppSettings settings = m_settings.load_settings();
    const WarningNotice notice =
        warning_notice(change->action, change->seconds_left, settings.dry_run, settings.language);
    // Only a warning the desktop shows is shown in the window as well: both follow the one setting.
    if (!m_notifier.show_warning(notice, [this](WarningAnswer answer) {
            if (m_answer)
                m_answer(answer);
        }))
        return;
    m_shown = true;
    m_events.emit("timer-warning", Json(change->seconds_left));
}

} // namespace velmora
