#include "timer/texts.h"

#include <string>
#include <vector>

namespace velmora {
namespace {

bool uses_arabic(std::string_view language) {
    return language == "ar";
}

// The three forms an Arabic count takes: a word of its own for one and for two, the plural for three to
// ten, and the singular after the number for zero and for eleven and more.
struct ArabicUnit {
    const char* one;
    const char* two;
    const char* few;  // after 3..10
    const char* many; // after 0 and 11..
};

constexpr ArabicUnit arabic_hours{"ساعة واحدة", "ساعتين", "ساعات", "ساعة"};
constexpr ArabicUnit arabic_minutes{"دقيقة واحدة", "دقيقتين", "دقائق", "دقيقة"};
constexpr ArabicUnit arabic_seconds{"ثانية واحدة", "ثانيتين", "ثوانٍ", "ثانية"};

// One and two return without a digit, since the word already holds the number. With
// arabic_minutes, 5 gives "5 دقائق" and 25 gives "25 دقيقة".
std::string arabic_count(std::uint64_t count, const ArabicUnit& unit) {
    if (count == 1)
        return unit.one;
    if (count == 2)
        return unit.two;
    return std::to_string(count) + ' ' + (count >= 3 && count <= 10 ? unit.few : unit.many);
}

std::string english_count(std::uint64_t count, const char* singular, const char* plural) {
    return std::to_string(count) + ' ' + (count == 1 ? singular : plural);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        // The separator goes before every part but the first, which holds because no caller passes
        // an empty part.
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

struct Split {
    std::uint64_t hours;
    std::uint64_t minutes;
    std::uint64_t seconds;
};

// Hours are not capped at a day: 90,061 seconds split into 25 hours, 1 minute and 1 second.
// Minutes and seconds stay within 0 to 59.
Split split(std::uint64_t seconds) {
    return {seconds / 3600, seconds % 3600 / 60, seconds % 60};
}

} // namespace

std::string action_display_name(PowerAction action, std::string_view language) {
    bool arabic = uses_arabic(language);
    switch (action) {
    case PowerAction::shutdown:
        return arabic ? "إيقاف التشغيل" : "SHUT DOWN";
    case PowerAction::restart:
        return arabic ? "إعادة التشغيل" : "RESTART";
    case PowerAction::sleep:
        return arabic ? "وضع السكون" : "SLEEP";
    case PowerAction::hibernate:
        return arabic ? "وضع الإسبات" : "HIBERNATE";
    case PowerAction::lock:
        return arabic ? "قفل الشاشة" : "LOCK";
    case PowerAction::sign_out:
        return arabic ? "تسجيل الخروج" : "SIGN OUT";
    case PowerAction::turn_off_display:
        return arabic ? "إطفاء الشاشة" : "TURN OFF DISPLAY";
    }
    // Reached only by a value outside the cases above, which gets an empty name.
    return {};
}

std::string long_duration_text(std::uint64_t seconds, std::string_view language) {
    Split parts = split(seconds);
    std::vector<std::string> words;
    if (uses_arabic(language)) {
        if (parts.hours > 0)
            words.push_back(arabic_count(parts.hours, arabic_hours));
        if (parts.minutes > 0)
            words.push_back(arabic_count(parts.minutes, arabic_minutes));
        // Zero parts are left out, but the seconds stay when nothing else was written, so that 0
        // does not give an empty text. 7,205 seconds give two parts, hours and seconds.
        if (parts.seconds > 0 || words.empty())
            words.push_back(arabic_count(parts.seconds, arabic_seconds));
        return join(words, " و ");
    }
    if (parts.hours > 0)
        words.push_back(english_count(parts.hours, "hour", "hours"));
    if (parts.minutes > 0)
        words.push_back(english_count(parts.minutes, "min", "mins"));
    if (parts.seconds > 0 || words.empty())
        words.push_back(english_count(parts.seconds, "sec", "secs"));
    return join(words, ", ");
}

// Shows at most two units and drops the rest without rounding: 3,661 seconds give "1h 1m", 7,230
// give "2h" and 3,599 give "59 mins".
std::string compact_duration_text(std::uint64_t seconds, std::string_view language) {
    Split parts = split(seconds);
    if (uses_arabic(language)) {
        if (parts.hours > 0) {
            std::string text = arabic_count(parts.hours, arabic_hours);
            if (parts.minutes > 0)
                text += " و " + arabic_count(parts.minutes, arabic_minutes);
            return text;
        }
        if (parts.minutes > 0)
            return arabic_count(parts.minutes, arabic_minutes);
        return arabic_count(parts.seconds, arabic_seconds);
    }
    if (parts.hours > 0) {
        std::string text = std::to_string(parts.hours) + 'h';
        if (parts.minutes > 0)
            text += ' ' + std::to_string(parts.minutes) + 'm';
        return text;
    }
    if (parts.minutes > 0)
        return std::to_string(parts.minutes) + " mins";
    return std::to_string(parts.seconds) + " secs";
}

// Does not go through split, so 90 stays "90 secs" where long_duration_text gives "1 min, 30
// secs".
std::string seconds_count_text(std::uint64_t seconds, std::string_view language) {
    if (uses_arabic(language))
        return arabic_count(seconds, arabic_seconds);
    return english_count(seconds, "sec", "secs");
}

std::string idle_target_text(std::uint64_t threshold_seconds, std::string_view language) {
    // Integer division drops a started minute: 1,500 seconds give 25, 90 give 1 and anything below
    // 60 gives 0.
    std::string minutes = std::to_string(threshold_seconds / 60);
    if (uses_arabic(language))
        return "عند الخمول (" + minutes + " دقيقة)";
    return "On Idle (" + minutes + " mins)";
}

std::string clock_text(const LocalDateTime& target) {
    return format_clock_12h(target);
}

std::string after_program_text(PowerAction action, std::string_view program, std::string_view language) {
    const std::string name = action_display_name(action, language);
    return uses_arabic(language) ? name + " عند انتهاء " + std::string(program)
                                 : name + " when " + std::string(program) + " ends";
}

std::string after_program_target_text(std::string_view program, std::string_view language) {
    return uses_arabic(language) ? "عند انتهاء " + std::string(program)
                                 : "When " + std::string(program) + " ends";
}

std::string process_refusal_text(const ProcessRefusal& refusal, std::string_view language) {
    using Reason = ProcessRefusal::Reason;
    const bool english = uses_english_templates(language);
    const std::string pid = std::to_string(refusal.pid);
    // "ffmpeg (process 4242)", or the process id alone when the name could not be read.
    const std::string program = refusal.name.empty()
                                    ? (english ? "process " : "العملية ") + pid
                                    : refusal.name + (english ? " (process " : " (العملية ") + pid + ")";
    switch (refusal.reason) {
    case Reason::not_running:
        return english ? "The chosen program (process " + pid + ") is no longer running"
                       : "البرنامج المختار (العملية " + pid + ") لم يعد قيد التشغيل";
    case Reason::other_user:
        return english ? "The program " + program + " belongs to another user"
                       : "البرنامج " + program + " يخص مستخدماً آخر";
    case Reason::system_process: {
        const std::string named = refusal.name.empty() ? "" : " (" + refusal.name + ")";
        return english ? "The process " + pid + named + " is part of the system and cannot be watched"
                       : "العملية " + pid + named + " جزء من النظام ولا يمكن مراقبتها";
    }
    case Reason::this_program:
        return english ? "Velmora cannot wait for itself to end" : "لا يمكن لفيلمورا انتظار انتهائه هو نفسه";
    case Reason::cannot_watch: {
        std::string text =
            english ? "The program " + program + " cannot be watched" : "لا يمكن مراقبة البرنامج " + program;
        return refusal.detail.empty() ? text : text + ": " + refusal.detail;
    }
    }
    return {};
}

std::string postpone_while_waiting_text(std::string_view program, std::string_view language) {
    return uses_english_templates(language)
               ? "The timer waits for " + std::string(program) +
                     " to end; it can be postponed once the program has ended"
               : "المؤقت ينتظر انتهاء " + std::string(program) + "؛ يمكن تأجيله بعد انتهاء البرنامج";
}

} // namespace velmora
