/*
 * Turns a title and body into a detached process that shows them. On the Windows path both texts
 * are escaped, placed in double-quoted literals and sent as one -Command argument; on the
 * notify-send path they travel unchanged as separate arguments.
 */
#include "system/notification_fallbacks.h"

#include "platform/process_runner.h"

#include <array>

namespace velmora {

namespace {

// The characters that end or expand a double-quoted PowerShell string, as UTF-8.
constexpr std::array<std::string_view, 6> powershell_special{"`", "$", "\"", "\u201C", "\u201D", "\u201E"};

} // namespace

std::string powershell_double_quoted_content(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        bool special = false;
        // Sequences are compared whole because a typographic quote takes three bytes in UTF-8 and
        // the backtick has to precede all of them. Input is consumed once, so added backticks are
        // not escaped again: a$b` becomes a`$b``.
        for (std::string_view sequence : powershell_special) {
            if (text.starts_with(sequence)) {
                escaped += '`';
                escaped += sequence;
                text.remove_prefix(sequence.size());
                special = true;
                break;
            }
        }
        if (!special) {
            // Copying byte by byte keeps other multi-byte characters intact: in valid UTF-8 a
            // continuation byte cannot begin any listed sequence.
            escaped += text.front();
            text.remove_prefix(1);
        }
    }
    return escaped;
}

std::string toast_fallback_script(std::string_view title, std::string_view body) {
    std::string script =
        "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
        "WindowsRuntime] | Out-Null;$template = "
        "[Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows.UI.Notifications."
        "ToastTemplateType]::ToastText02);$textNodes = "
        "$template.GetElementsByTagName('text');$textNodes.Item(0).AppendChild($template.CreateTextNode(";
    // The escaper returns only the inside of the string, so the enclosing quotes are added here.
    // Callers pass raw text; escaping it beforehand would make extra backticks visible in the
    // toast.
    script += '"';
    script += powershell_double_quoted_content(title);
    script += '"';
    script += ")) | Out-Null;$textNodes.Item(1).AppendChild($template.CreateTextNode(";
    script += '"';
    script += powershell_double_quoted_content(body);
    script += '"';
    script +=
        ")) | Out-Null;$notifier = "
        "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('{1AC14E77-02E7-4E5D-B744-"
        "2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe');$toast = "
        "[Windows.UI.Notifications.ToastNotification]::new($template);$notifier.Show($toast);";
    return script;
}

void WindowsToastFallback::show(const std::string& title, const std::string& body) {
    // A failed start is the end of the road for this notification; nothing else is left to try.
    static_cast<void>(
        m_runner.start_detached("powershell.exe", {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                                   toast_fallback_script(title, body)}));
}

void NotifySendFallback::show(const std::string& title, const std::string& body) {
    static_cast<void>(m_runner.start_detached("notify-send", {"--", title, body}));
}

} // namespace velmora
