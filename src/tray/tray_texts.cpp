#include "tray/tray_texts.h"

#include "timer/texts.h"

namespace velmora {
namespace {

// The match is exact, so "AR" or "ar-SA" gives English. With "fr" the menu is built with Arabic
// labels, and the first refresh turns the changing entries English while the fixed ones stay
// Arabic.
bool refreshes_in_arabic(std::string_view language) {
    return language == "ar";
}

const char* pause_label(bool arabic) {
    return arabic ? "إيقاف مؤقت | Pause" : "Pause Timer";
}

// The minutes are part of the text, not computed, so they must agree with the seconds the menu
// handler passes for this entry; the same holds for the 30-minute label.
const char* postpone_10_label(bool arabic) {
    return arabic ? "تأجيل 10 دقائق (+10 د) | +10m" : "Postpone 10 Mins (+10m)";
}

const char* postpone_30_label(bool arabic) {
    return arabic ? "تأجيل 30 دقيقة (+30 د) | +30m" : "Postpone 30 Mins (+30m)";
}

// Serves as the tooltip at build time and as the idle text at each refresh, so an idle timer's
// first refresh changes the tooltip only where the two language rules differ.
const char* idle_tooltip(bool arabic) {
    return arabic ? "فيلمورا: لا يوجد مؤقت نشط | جاهز للجدولة" : "Velmora: No active timer | Ready";
}

// The title follows the language given here, so callers must pass the same language they used for
// the body.
TrayNotification notification(std::string_view language, std::string body) {
    return {std::string(product_title(language)), std::move(body)};
}

// A timer that still waits for its program has no time left to show, only what it waits for.
std::string waiting_text(const TimerState& state, std::string_view language) {
    return after_program_text(state.action, state.program ? state.program->name : "", language);
}

} // namespace

TrayLabels build_labels(std::string_view language) {
    if (uses_english_templates(language)) {
        // The values are matched to the fields of TrayLabels by position alone. All of them are
        // strings, so two swapped lines would still compile and put a label on the wrong entry.
        return {
            "⏱️ Velmora | Ready",
            "Open Velmora",
            postpone_10_label(false),
            postpone_30_label(false),
            pause_label(false),
            "Cancel Timer",
            "Smart Screen Off",
            "Quick Power Actions",
            "Shut Down Now",
            "Restart Now",
            "Sleep Now",
            "Lock Screen",
            "Settings",
            "Exit",
            idle_tooltip(false),
        };
    }
    // Same field order as the English list, with the tooltip last.
    return {
        "⏱️ فيلمورا | لا توجد مهام نشطة",
        "فتح نافذة فيلمورا | Open Velmora",
        postpone_10_label(true),
        postpone_30_label(true),
        pause_label(true),
        "إلغاء المؤقت | Cancel Timer",
        "إطفاء الشاشة الذكي | Smart Screen Off",
        "إجراءات الطاقة المباشرة | Quick Actions",
        "إيقاف التشغيل الفوري | Shut Down Now",
        "إعادة التشغيل الفوري | Restart Now",
        "وضع السكون | Sleep Now",
        "قفل الشاشة | Lock Screen",
        "الإعدادات | Settings",
        "خروج نهائي | Exit",
        idle_tooltip(true),
    };
}

std::string tray_tooltip(const TimerState& state, std::string_view language) {
    bool arabic = refreshes_in_arabic(language);
    std::string action = action_display_name(state.action, language);
    std::string remaining = compact_duration_text(state.remaining_seconds, language);
    switch (state.status) {
    case TimerStatus::idle:
        return idle_tooltip(arabic);
    case TimerStatus::running:
        if (waits_for_program(state))
            return (arabic ? "فيلمورا: " : "Velmora: ") + waiting_text(state, language);
        if (state.mode == TimerMode::idle) {
            return arabic ? "فيلمورا: متبقي " + remaining + " من عدم النشاط على " + action
                          : "Velmora: " + remaining + " idle remaining until " + action;
        }
        return arabic ? "فيلمورا: متبقي " + remaining + " على " + action
                      : "Velmora: " + remaining + " remaining until " + action;
    case TimerStatus::paused:
        if (waits_for_program(state)) {
            return arabic ? "فيلمورا: متوقف مؤقتاً (" + waiting_text(state, language) + ")"
                          : "Velmora: Paused (" + waiting_text(state, language) + ")";
        }
        return arabic ? "فيلمورا: متوقف مؤقتاً (متبقي " + remaining + " على " + action + ")"
                      : "Velmora: Paused (" + remaining + " remaining until " + action + ")";
    case TimerStatus::completed:
        return arabic ? "فيلمورا: اكتملت المهمة بنجاح" : "Velmora: Task completed successfully";
    }
    return idle_tooltip(arabic);
}

std::string tray_status_line(const TimerState& state, std::string_view language) {
    bool arabic = refreshes_in_arabic(language);
    std::string remaining = compact_duration_text(state.remaining_seconds, language);
    switch (state.status) {
    case TimerStatus::idle:
        break;
    case TimerStatus::running: {
        if (waits_for_program(state))
            return "⏳ " + waiting_text(state, language);
        std::string action = action_display_name(state.action, language);
        return arabic ? "⏳ متبقي " + remaining + " على " + action : "⏳ " + remaining + " until " + action;
    }
    case TimerStatus::paused:
        if (waits_for_program(state)) {
            return arabic ? "⏸️ متوقف مؤقتاً (" + waiting_text(state, language) + ")"
                          : "⏸️ Paused (" + waiting_text(state, language) + ")";
        }
        return arabic ? "⏸️ متوقف مؤقتاً (متبقي " + remaining + ")"
                      : "⏸️ Paused (" + remaining + " left)";
    case TimerStatus::completed:
        return arabic ? "✅ اكتملت المهمة بنجاح" : "✅ Task completed";
    }
    return arabic ? "⏱️ فيلمورا | لا توجد مهام نشطة"
                  : "⏱️ Velmora | No active task";
}

TrayEntryStates tray_entry_states(const TimerState& state, std::string_view language) {
    bool arabic = refreshes_in_arabic(language);
    bool active = state.status == TimerStatus::running || state.status == TimerStatus::paused;
    TrayEntryStates entries;
    entries.pause_resume_label = state.status == TimerStatus::paused
                                     ? (arabic ? "استئناف المؤقت | Resume" : "Resume Timer")
                                     : pause_label(arabic);
    entries.pause_resume_enabled = active;
    entries.cancel_enabled = active;
    // A timer waiting for its program has no end to move.
    entries.snooze_enabled = !waits_for_program(state);
    if (active) {
        entries.snooze_10_label = postpone_10_label(arabic);
        entries.snooze_30_label = postpone_30_label(arabic);
    } else {
        entries.snooze_10_label =
            arabic ? "جدولة سريعة: 10 دقائق (+10 د) | +10m" : "Quick Timer: 10 Mins (+10m)";
        entries.snooze_30_label =
            arabic ? "جدولة سريعة: 30 دقيقة (+30 د) | +30m" : "Quick Timer: 30 Mins (+30m)";
    }
    return entries;
}

TrayNotification tray_resumed_waiting_notification(PowerAction action, std::string_view program,
                                                   std::string_view language) {
    std::string name = action_display_name(action, language);
    return notification(language,
                        uses_english_templates(language)
                            ? name + " timer resumed: waiting for " + std::string(program) + " to end"
                            : "تم استئناف مؤقت " + name + ": بانتظار انتهاء " + std::string(program));
}

// Takes the action alone instead of a snapshot, so the caller can name the action as it was before
// the cancellation.
TrayNotification tray_cancelled_notification(PowerAction action, std::string_view language) {
    std::string name = action_display_name(action, language);
    return notification(language, uses_english_templates(language) ? name + " timer cancelled"
                                                                   : "تم إلغاء مؤقت " + name);
}

// Both amounts are in seconds, and `remaining_seconds` is the time left after the postponement,
// not before it.
TrayNotification tray_postponed_notification(PowerAction action, std::uint64_t added_seconds,
                                             std::uint64_t remaining_seconds, std::string_view language) {
    std::string name = action_display_name(action, language);
    std::string added = long_duration_text(added_seconds, language);
    std::string remaining = long_duration_text(remaining_seconds, language);
    return notification(language,
                        uses_english_templates(language)
                            ? name + " postponed by " + added + " (Remaining: " + remaining + ")"
                            : "تم تأجيل " + name + " بمقدار " + added + " (المتبقي: " + remaining + ")");
}

TrayNotification tray_paused_notification(PowerAction action, std::string_view language) {
    std::string name = action_display_name(action, language);
    return notification(language, uses_english_templates(language) ? name + " timer paused"
                                                                   : "تم إيقاف مؤقت " + name + " مؤقتاً");
}

TrayNotification tray_resumed_notification(PowerAction action, std::uint64_t remaining_seconds,
                                           std::string_view language) {
    std::string name = action_display_name(action, language);
    std::string remaining = long_duration_text(remaining_seconds, language);
    // The template and the values inside it follow different language rules, so each is chosen by
    // its own call even within one sentence.
    return notification(language, uses_english_templates(language)
                                      ? name + " timer resumed (Remaining: " + remaining + ")"
                                      : "تم استئناف مؤقت " + name + " (المتبقي: " + remaining + ")");
}

} // namespace velmora
