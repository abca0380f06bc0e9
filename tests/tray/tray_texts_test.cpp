#include "tray/tray_texts.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

// Builds a state from the four fields the tests vary; whatever else TimerState holds keeps its
// default. The tables below call this while they are being initialised.
TimerState state_of(TimerStatus status, TimerMode mode, PowerAction action, std::uint64_t remaining) {
    TimerState state;
    state.status = status;
    state.mode = mode;
    state.action = action;
    state.remaining_seconds = remaining;
    return state;
}

TimerState waiting_for_render(TimerStatus status, bool ended = false) {
    TimerState state = state_of(status, TimerMode::after_program, PowerAction::hibernate, ended ? 42 : 60);
    state.program = RunningProgram{{4242, 1}, "render", {}};
    state.program_ended = ended;
    return state;
}

// One row of the refresh table. Rows are filled by position, so a new field must be added in the
// same place in every row.
struct RefreshCase {
    // Shown by SCOPED_TRACE on failure; it plays no part in the comparison.
    const char* name;
    TimerState state;
    const char* language;
    const char* tooltip;
    const char* status_line;
};

// Every status in both refresh languages; "fr" must refresh in English, not Arabic.
const RefreshCase refresh_cases[] = {
    {"idle_en", state_of(TimerStatus::idle, TimerMode::countdown, PowerAction::shutdown, 0), "en",
     "Velmora: No active timer | Ready", "⏱️ Velmora | No active task"},
    {"idle_ar", state_of(TimerStatus::idle, TimerMode::countdown, PowerAction::shutdown, 0), "ar",
     "فيلمورا: لا يوجد مؤقت نشط | جاهز للجدولة", "⏱️ فيلمورا | لا توجد مهام نشطة"},
    {"idle_fr", state_of(TimerStatus::idle, TimerMode::countdown, PowerAction::shutdown, 0), "fr",
     "Velmora: No active timer | Ready", "⏱️ Velmora | No active task"},
    {"countdown_en", state_of(TimerStatus::running, TimerMode::countdown, PowerAction::shutdown, 1800), "en",
     "Velmora: 30 mins remaining until SHUT DOWN", "⏳ 30 mins until SHUT DOWN"},
    {"countdown_ar", state_of(TimerStatus::running, TimerMode::countdown, PowerAction::shutdown, 1800), "ar",
     "فيلمورا: متبقي 30 دقيقة على إيقاف التشغيل", "⏳ متبقي 30 دقيقة على إيقاف التشغيل"},
    {"countdown_fr", state_of(TimerStatus::running, TimerMode::countdown, PowerAction::restart, 45), "fr",
     "Velmora: 45 secs remaining until RESTART", "⏳ 45 secs until RESTART"},
    {"specific_time_en", state_of(TimerStatus::running, TimerMode::specific_time, PowerAction::sleep, 7260),
     "en", "Velmora: 2h 1m remaining until SLEEP", "⏳ 2h 1m until SLEEP"},
    {"specific_time_ar", state_of(TimerStatus::running, TimerMode::specific_time, PowerAction::sleep, 7200),
     "ar", "فيلمورا: متبقي ساعتين على وضع السكون", "⏳ متبقي ساعتين على وضع السكون"},
    {"idle_mode_en", state_of(TimerStatus::running, TimerMode::idle, PowerAction::lock, 90), "en",
     "Velmora: 1 mins idle remaining until LOCK", "⏳ 1 mins until LOCK"},
    {"idle_mode_ar", state_of(TimerStatus::running, TimerMode::idle, PowerAction::lock, 300), "ar",
     "فيلمورا: متبقي 5 دقائق من عدم النشاط على قفل الشاشة", "⏳ متبقي 5 دقائق على قفل الشاشة"},
    {"idle_mode_fr", state_of(TimerStatus::running, TimerMode::idle, PowerAction::hibernate, 90), "fr",
     "Velmora: 1 mins idle remaining until HIBERNATE", "⏳ 1 mins until HIBERNATE"},
    {"hour_drops_seconds_en",
     state_of(TimerStatus::running, TimerMode::countdown, PowerAction::shutdown, 3659), "en",
     "Velmora: 1h remaining until SHUT DOWN", "⏳ 1h until SHUT DOWN"},
    {"hour_and_minute_en", state_of(TimerStatus::running, TimerMode::countdown, PowerAction::shutdown, 3660),
     "en", "Velmora: 1h 1m remaining until SHUT DOWN", "⏳ 1h 1m until SHUT DOWN"},
    {"paused_en", state_of(TimerStatus::paused, TimerMode::countdown, PowerAction::sign_out, 600), "en",
     "Velmora: Paused (10 mins remaining until SIGN OUT)", "⏸️ Paused (10 mins left)"},
    {"paused_ar", state_of(TimerStatus::paused, TimerMode::countdown, PowerAction::sign_out, 600), "ar",
     "فيلمورا: متوقف مؤقتاً (متبقي 10 دقائق على تسجيل الخروج)",
     "⏸️ متوقف مؤقتاً (متبقي 10 دقائق)"},
    {"paused_fr", state_of(TimerStatus::paused, TimerMode::idle, PowerAction::turn_off_display, 600), "fr",
     "Velmora: Paused (10 mins remaining until TURN OFF DISPLAY)", "⏸️ Paused (10 mins left)"},
    {"completed_en", state_of(TimerStatus::completed, TimerMode::countdown, PowerAction::shutdown, 0), "en",
     "Velmora: Task completed successfully", "✅ Task completed"},
    {"completed_ar", state_of(TimerStatus::completed, TimerMode::countdown, PowerAction::shutdown, 0), "ar",
     "فيلمورا: اكتملت المهمة بنجاح", "✅ اكتملت المهمة بنجاح"},
    {"completed_fr", state_of(TimerStatus::completed, TimerMode::countdown, PowerAction::shutdown, 0), "fr",
     "Velmora: Task completed successfully", "✅ Task completed"},
    {"waiting_en", waiting_for_render(TimerStatus::running), "en", "Velmora: HIBERNATE when render ends",
     "⏳ HIBERNATE when render ends"},
    {"waiting_ar", waiting_for_render(TimerStatus::running), "ar", "فيلمورا: وضع الإسبات عند انتهاء render",
     "⏳ وضع الإسبات عند انتهاء render"},
    {"waiting_paused_en", waiting_for_render(TimerStatus::paused), "en",
     "Velmora: Paused (HIBERNATE when render ends)", "⏸️ Paused (HIBERNATE when render ends)"},
    {"waiting_paused_ar", waiting_for_render(TimerStatus::paused), "ar",
     "فيلمورا: متوقف مؤقتاً (وضع الإسبات عند انتهاء render)",
     "⏸️ متوقف مؤقتاً (وضع الإسبات عند انتهاء render)"},
    // Once the program has ended, its last minute counts down like any timer.
    {"program_ended_en", waiting_for_render(TimerStatus::running, true), "en",
     "Velmora: 42 secs remaining until HIBERNATE", "⏳ 42 secs until HIBERNATE"},
};

// The rows pin down how time is shortened: 90 s gives "1 mins" and 3659 s gives "1h", because
// leftover seconds are dropped once a larger unit is shown, while 45 s stays "45 secs". Only a
// running timer in idle mode adds the "idle" wording, and only to the tooltip: paused_fr is in
// idle mode too, yet reads like a paused countdown.
TEST(TrayRefreshTexts, TooltipAndStatusLineFollowStatusModeAndLanguage) {
    for (const RefreshCase& c : refresh_cases) {
        // EXPECT_EQ does not stop the loop, so several rows can fail in one run; the trace tells
        // them apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tray_tooltip(c.state, c.language), c.tooltip);
        // The status line is shorter than the tooltip: when paused it leaves out the action, so
        // "SIGN OUT" appears only in the tooltip.
        EXPECT_EQ(tray_status_line(c.state, c.language), c.status_line);
    }
}

// One row of the status table. The expected value lists the pause entry's text, two flags, then
// the texts of the 10 and 30 minute entries.
struct EntryCase {
    TimerStatus status;
    const char* language;
    TrayEntryStates expected;
};

// Idle and completed expect identical entries: both flags false and "Quick Timer" wording. Running
// and paused set both flags and switch to "Postpone", and only paused turns the first text into
// "Resume Timer".
const EntryCase entry_cases[] = {
    {TimerStatus::idle,
     "en",
     {"Pause Timer", false, false, "Quick Timer: 10 Mins (+10m)", "Quick Timer: 30 Mins (+30m)"}},
    {TimerStatus::completed,
     "en",
     {"Pause Timer", false, false, "Quick Timer: 10 Mins (+10m)", "Quick Timer: 30 Mins (+30m)"}},
    {TimerStatus::running,
     "en",
     {"Pause Timer", true, true, "Postpone 10 Mins (+10m)", "Postpone 30 Mins (+30m)"}},
    {TimerStatus::paused,
     "en",
     {"Resume Timer", true, true, "Postpone 10 Mins (+10m)", "Postpone 30 Mins (+30m)"}},
    {TimerStatus::idle,
     "ar",
     {"إيقاف مؤقت | Pause", false, false, "جدولة سريعة: 10 دقائق (+10 د) | +10m",
      "جدولة سريعة: 30 دقيقة (+30 د) | +30m"}},
    {TimerStatus::completed,
     "ar",
     {"إيقاف مؤقت | Pause", false, false, "جدولة سريعة: 10 دقائق (+10 د) | +10m",
      "جدولة سريعة: 30 دقيقة (+30 د) | +30m"}},
    {TimerStatus::running,
     "ar",
     {"إيقاف مؤقت | Pause", true, true, "تأجيل 10 دقائق (+10 د) | +10m", "تأجيل 30 دقيقة (+30 د) | +30m"}},
    {TimerStatus::paused,
     "ar",
     {"استئناف المؤقت | Resume", true, true, "تأجيل 10 دقائق (+10 د) | +10m",
      "تأجيل 30 دقيقة (+30 د) | +30m"}},
    {TimerStatus::idle,
     "fr",
     {"Pause Timer", false, false, "Quick Timer: 10 Mins (+10m)", "Quick Timer: 30 Mins (+30m)"}},
    {TimerStatus::paused,
     "fr",
     {"Resume Timer", true, true, "Postpone 10 Mins (+10m)", "Postpone 30 Mins (+30m)"}},
};

TEST(TrayRefreshTexts, EntryStatesFollowTheStatusTable) {
    for (const EntryCase& c : entry_cases) {
        SCOPED_TRACE(std::string(c.language) + " status " + std::to_string(static_cast<int>(c.status)));
        TimerState state = state_of(c.status, TimerMode::countdown, PowerAction::shutdown, 600);
        EXPECT_EQ(tray_entry_states(state, c.language), c.expected);
    }
    // A timer waiting for its program offers no postponement until the program has ended.
    EXPECT_FALSE(tray_entry_states(waiting_for_render(TimerStatus::running), "en").snooze_enabled);
    EXPECT_FALSE(tray_entry_states(waiting_for_render(TimerStatus::paused), "ar").snooze_enabled);
    EXPECT_TRUE(tray_entry_states(waiting_for_render(TimerStatus::running, true), "en").snooze_enabled);
}

// The values follow the field order of TrayLabels. All are strings, so swapping two would still
// compile and show up only as a failed comparison. The first text says "Ready", whereas a refresh
// of an idle English timer gives "No active task".
const TrayLabels english_labels{
    "⏱️ Velmora | Ready",
    "Open Velmora",
    "Postpone 10 Mins (+10m)",
    "Postpone 30 Mins (+30m)",
    "Pause Timer",
    "Cancel Timer",
    "Smart Screen Off",
    "Quick Power Actions",
    "Shut Down Now",
    "Restart Now",
    "Sleep Now",
    "Lock Screen",
    "Settings",
    "Exit",
    "Velmora: No active timer | Ready",
};

// Same order as the English set. Here the first and last texts equal the idle Arabic status line
// and tooltip in the refresh table, so those must be changed together.
const TrayLabels arabic_labels{
    "⏱️ فيلمورا | لا توجد مهام نشطة",
    "فتح نافذة فيلمورا | Open Velmora",
    "تأجيل 10 دقائق (+10 د) | +10m",
    "تأجيل 30 دقيقة (+30 د) | +30m",
    "إيقاف مؤقت | Pause",
    "إلغاء المؤقت | Cancel Timer",
    "إطفاء الشاشة الذكي | Smart Screen Off",
    "إجراءات الطاقة المباشرة | Quick Actions",
    "إيقاف التشغيل الفوري | Shut Down Now",
    "إعادة التشغيل الفوري | Restart Now",
    "وضع السكون | Sleep Now",
    "قفل الشاشة | Lock Screen",
    "الإعدادات | Settings",
    "خروج نهائي | Exit",
    "فيلمورا: لا يوجد مؤقت نشط | جاهز للجدولة",
};

// Only the exact string "en" selects English; every other value tried here yields the Arabic set.
TEST(TrayBuildLabels, EnglishOnlyForExactlyEn) {
    EXPECT_EQ(build_labels("en"), english_labels);
    EXPECT_EQ(build_labels("ar"), arabic_labels);
    // Build labels fall back to Arabic, unlike the refresh texts.
    EXPECT_EQ(build_labels("fr"), arabic_labels);
    // An empty language is an ordinary non-match, not an error.
    EXPECT_EQ(build_labels(""), arabic_labels);
    // The comparison is case-sensitive, so upper case falls back as well.
    EXPECT_EQ(build_labels("EN"), arabic_labels);
}

// One language with the four notifications expected for it, each given as title and then body.
struct NotificationCase {
    const char* language;
    TrayNotification cancelled;
    TrayNotification postponed; // 600 s added, 3661 s remaining
    TrayNotification paused;
    TrayNotification resumed; // 3661 s remaining
};

// Durations here use a long form that keeps the seconds: 3661 s is 3600 + 60 + 1, so "1 hour, 1
// min, 1 sec", where the tray texts would stop at minutes.
const NotificationCase notification_cases[] = {
    {"en",
     {"Velmora", "SHUT DOWN timer cancelled"},
     {"Velmora", "SHUT DOWN postponed by 10 mins (Remaining: 1 hour, 1 min, 1 sec)"},
     {"Velmora", "SHUT DOWN timer paused"},
     {"Velmora", "SHUT DOWN timer resumed (Remaining: 1 hour, 1 min, 1 sec)"}},
    {"ar",
     {"فيلمورا", "تم إلغاء مؤقت إيقاف التشغيل"},
     {"فيلمورا", "تم تأجيل إيقاف التشغيل بمقدار 10 دقائق (المتبقي: ساعة واحدة و دقيقة واحدة و ثانية واحدة)"},
     {"فيلمورا", "تم إيقاف مؤقت إيقاف التشغيل مؤقتاً"},
     {"فيلمورا", "تم استئناف مؤقت إيقاف التشغيل (المتبقي: ساعة واحدة و دقيقة واحدة و ثانية واحدة)"}},
    // Any other language: Arabic title and wording around English names and English durations.
    {"fr",
     {"فيلمورا", "تم إلغاء مؤقت SHUT DOWN"},
     {"فيلمورا", "تم تأجيل SHUT DOWN بمقدار 10 mins (المتبقي: 1 hour, 1 min, 1 sec)"},
     {"فيلمورا", "تم إيقاف مؤقت SHUT DOWN مؤقتاً"},
     {"فيلمورا", "تم استئناف مؤقت SHUT DOWN (المتبقي: 1 hour, 1 min, 1 sec)"}},
};

// The "fr" row is what separates the rules: title and sentence are English only for "en", while
// action names and durations are Arabic only for "ar".
TEST(TrayNotifications, TitleWordingAndNamesFollowTheirOwnLanguageRules) {
    for (const NotificationCase& c : notification_cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(tray_cancelled_notification(PowerAction::shutdown, c.language), c.cancelled);
        // The added time comes before the remaining time. Both are plain second counts, so
        // swapping them would compile and report a delay of 1 hour, 1 min, 1 sec.
        EXPECT_EQ(tray_postponed_notification(PowerAction::shutdown, 600, 3661, c.language), c.postponed);
        EXPECT_EQ(tray_paused_notification(PowerAction::shutdown, c.language), c.paused);
        EXPECT_EQ(tray_resumed_notification(PowerAction::shutdown, 3661, c.language), c.resumed);
    }
}

// Covers the case where the added time is also all the time left, so both durations read the same.
// Units that are zero are left out: 600 s is "10 mins", with no hours or seconds.
TEST(TrayNotifications, QuickStartReportsTenMinutesAddedAndRemaining) {
    EXPECT_EQ(tray_postponed_notification(PowerAction::restart, 600, 600, "en").body,
              "RESTART postponed by 10 mins (Remaining: 10 mins)");
}

} // namespace
} // namespace velmora
