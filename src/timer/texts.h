#pragma once

// Durations, clock times and action names for people, in English and Arabic. Each builder writes Arabic
// when the stored language is exactly "ar" and English for any other value.

#include "core/local_time.h"
#include "platform/power_action.h"
#include "platform/process_watch.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

std::string action_display_name(PowerAction action, std::string_view language);
// "1 hour, 1 min, 1 sec" / "ساعة واحدة و دقيقة واحدة و ثانية واحدة".
std::string long_duration_text(std::uint64_t seconds, std::string_view language);
// "1h 1m", "59 mins", "30 secs" / Arabic forms.
std::string compact_duration_text(std::uint64_t seconds, std::string_view language);
// A count of seconds whatever its size: "60 secs", "1 sec" / "60 ثانية", "ثانية واحدة".
std::string seconds_count_text(std::uint64_t seconds, std::string_view language);
// "On Idle (25 mins)" / "عند الخمول (25 دقيقة)".
std::string idle_target_text(std::uint64_t threshold_seconds, std::string_view language);
// "%I:%M %p" of the target's local time.
std::string clock_text(const LocalDateTime& target);

// Message templates follow a different rule: English only when the language is exactly "en".
inline bool uses_english_templates(std::string_view language) {
    return language == "en";
}
// Why an idle timer cannot start and the idle time cannot be read: the session offers no trustworthy
// source of the user's idle time.
inline std::string_view idle_unavailable_text(std::string_view language) {
    return uses_english_templates(language) ? "Idle detection is not available on this desktop"
                                            : "اكتشاف الخمول غير متاح على سطح المكتب هذا";
}
// A timer that acts when a program ends, while it waits: "SHUT DOWN when ffmpeg ends" / "إيقاف التشغيل عند
// انتهاء ffmpeg". Arabic when `language` is exactly "ar".
std::string after_program_text(PowerAction action, std::string_view program, std::string_view language);
// The same timer's target as the page and the tray's refresh show it: "When ffmpeg ends" / "عند انتهاء
// ffmpeg".
std::string after_program_target_text(std::string_view program, std::string_view language);

// Why a program cannot be chosen or watched, for a person; English only when `language` is "en".
std::string process_refusal_text(const ProcessRefusal& refusal, std::string_view language);
// Why a timer that waits for a program cannot be postponed: it has no end to move until the program ends.
std::string postpone_while_waiting_text(std::string_view program, std::string_view language);

inline std::string_view product_title(std::string_view language) {
    return uses_english_templates(language) ? "Velmora" : "فيلمورا";
}

} // namespace velmora
