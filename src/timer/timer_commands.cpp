#include "timer/timer_commands.h"

#include "timer/texts.h"

namespace velmora {

// Two language rules meet in these bodies: names and durations are Arabic only for "ar", the
// sentence is English only for "en". With "fr", an Arabic sentence therefore holds an English name
// and duration.
std::string countdown_started_body(PowerAction action, std::uint64_t seconds, std::string_view language) {
    const std::string name = action_display_name(action, language);
    const std::string duration = long_duration_text(seconds, language);
    if (uses_english_templates(language))
        return "Timer started: " + name + " in " + duration;
    return "تم بدء المؤقت: " + name + " بعد " + duration;
}

std::string specific_time_started_body(PowerAction action, std::string_view time, std::string_view language) {
    const std::string name = action_display_name(action, language);
    if (uses_english_templates(language))
        return "Timer scheduled: " + name + " at " + std::string(time);
    return "تم جدولة: " + name + " في تمام الساعة " + std::string(time);
}

std::string idle_timer_started_body(PowerAction action, std::uint64_t seconds, std::string_view language) {
    const std::string name = action_display_name(action, language);
    const std::string duration = long_duration_text(seconds, language);
    if (uses_english_templates(language))
        return "Idle timer activated: " + name + " after " + duration + " of inactivity";
    return "تم تفعيل مؤقت الخمول: " + name + " عند عدم النشاط لمدة " + duration;
}

std::string after_program_started_body(PowerAction action, std::string_view program,
                                       std::string_view language) {
    const std::string name = action_display_name(action, language);
    if (uses_english_templates(language))
        return "Timer set: " + name + " a minute after " + std::string(program) + " ends";
    return "تم ضبط المؤقت: " + name + " بعد دقيقة من انتهاء " + std::string(program);
}

std::string postponed_body(PowerAction action, std::uint64_t added_seconds, std::uint64_t remaining_seconds,
                           std::string_view language) {
    const std::string name = action_display_name(action, language);
    const std::string added = long_duration_text(added_seconds, language);
    const std::string remaining = long_duration_text(remaining_seconds, language);
    if (uses_english_templates(language))
        return name + " postponed by " + added + " (Remaining: " + remaining + ")";
    return "تم تأجيل " + name + " بمقدار " + added + " (المتبقي: " + remaining + ")";
}

// Keeps references and a plain pointer and owns none of the objects, so they must outlive their
// use here.
TimerCommands::TimerCommands(TimerOperations& operations, const SettingsStore& settings, Notifier& notifier,
                             EventSink& events, TrayRefresher* tray)
    : m_operations(operations), m_settings(settings), m_notifier(notifier), m_events(events), m_tray(tray) {}

Result<TimerState> TimerCommands::start_countdown(std::uint64_t seconds, PowerAction action) {
    Result<TimerState> state = m_operations.start_countdown(seconds, action);
    if (!state)
        return state;
    refresh_tray(*state);
    // Read once per command, so that title and body agree even when the setting changes in
    // between.
    const std::string lang = language();
    notify(lang, countdown_started_body(action, seconds, lang));
    return state;
}

Result<TimerState> TimerCommands::start_specific_time(std::string_view text, PowerAction action) {
    Result<TimerState> state = m_operations.start_specific_time(text, action);
    if (!state)
        return state;
    refresh_tray(*state);
    const std::string lang = language();
    // The clock text comes from the snapshot, not from `text`: a start with "15:30" is announced
    // as "03:30 PM".
    notify(lang, specific_time_started_body(action, state->human_readable_target.value_or(""), lang));
    return state;
}

Result<TimerState> TimerCommands::start_idle_timer(std::uint64_t seconds, PowerAction action) {
    Result<TimerState> started = m_operations.start_idle_timer(seconds, action);
    if (!started)
        return started;
    const TimerState& state = *started;
    refresh_tray(state);
    const std::string lang = language();
    // Announces the whole threshold; the snapshot's remaining time is already shorter when the
    // user has been idle for a while.
    notify(lang, idle_timer_started_body(action, seconds, lang));
    return state;
}

Result<TimerState> TimerCommands::start_after_program(std::uint32_t pid,
                                                      std::optional<std::uint64_t> start_time,
                                                      PowerAction action) {
    Result<TimerState> state = m_operations.start_after_program(pid, start_time, action);
    if (!state)
        return state;
    refresh_tray(*state);
    const std::string lang = language();
    notify(lang, after_program_started_body(action, state->program ? state->program->name : "", lang));
    return state;
}

TimerState TimerCommands::pause_timer() {
    TimerState state = m_operations.pause();
    refresh_tray(state);
    return state;
}

Result<TimerState> TimerCommands::resume_timer() {
    Result<TimerState> state = m_operations.resume();
    // Resuming a timer that is not paused succeeds with its state unchanged, so the tray is
    // refreshed then too.
    if (state)
        refresh_tray(*state);
    return state;
}

TimerState TimerCommands::cancel_timer() {
    TimerState state = m_operations.cancel();
    refresh_tray(state);
    return state;
}

Result<TimerState> TimerCommands::postpone_timer(std::uint64_t extra_seconds) {
    Result<TimerState> state = m_operations.postpone(extra_seconds);
    if (!state)
        return state;
    refresh_tray(*state);
    const std::string lang = language();
    // The action comes from the snapshot because the caller names none: with no timer running or
    // paused, the operation starts a countdown with the stored last action, and this body is then
    // the only notification. With 100 seconds left and 300 added, it reports "6 mins, 40 secs"
    // remaining.
    notify(lang, postponed_body(state->action, extra_seconds, state->remaining_seconds, lang));
    m_events.emit("timer-tick", to_json(*state));
    return state;
}

void TimerCommands::refresh_tray(const TimerState& state) {
    // Loaded once, so that the null check and the call use the same pointer even if set_tray runs
    // in between.
    if (TrayRefresher* tray = m_tray.load())
        tray->refresh_tray(state);
}

std::string TimerCommands::language() const {
    return m_settings.load_settings().language;
}

void TimerCommands::notify(std::string_view language, const std::string& body) {
    m_notifier.notify(std::string(product_title(language)), body);
}

} // namespace velmora
