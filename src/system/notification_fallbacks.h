#pragma once

// The notification fallbacks: a process started without waiting that shows the toast on its own. Both only
// start their program; whether it shows anything is never known, and a failed start is dropped.

#include "system/notifier.h"

#include <string>
#include <string_view>

namespace velmora {

class ProcessRunner;

// `text` as the inside of a double-quoted PowerShell string: the backtick, the double quote (with the
// typographic double quotes U+201C, U+201D and U+201E, which PowerShell also takes as quotes) and the dollar
// sign each get a backtick in front, so the text can neither end the string nor expand a variable or a
// subexpression. Every other character, Arabic and line breaks included, is kept as it is.
std::string powershell_double_quoted_content(std::string_view text);

// The one-line script that shows a two-line toast (title, then body) under Windows PowerShell's
// application identity, with both texts made safe by powershell_double_quoted_content.
std::string toast_fallback_script(std::string_view title, std::string_view body);

// Windows: "powershell.exe" -NoProfile -WindowStyle Hidden -Command <the toast script>.
class WindowsToastFallback final : public NotificationFallback {
public:
    explicit WindowsToastFallback(ProcessRunner& runner) : m_runner(runner) {}
    void show(const std::string& title, const std::string& body) override;
    std::string_view name() const override { return "native Windows fallback"; }

private:
    ProcessRunner& m_runner;
};

// Linux: "notify-send" -- <title> <body>. The "--" ends the options, so a title that starts with "-" is
// shown as it is instead of being read as an option.
class NotifySendFallback final : public NotificationFallback {
public:
    explicit NotifySendFallback(ProcessRunner& runner) : m_runner(runner) {}
    void show(const std::string& title, const std::string& body) override;
    std::string_view name() const override { return "the notify-send fallback"; }

private:
    ProcessRunner& m_runner;
};

} // namespace velmora
