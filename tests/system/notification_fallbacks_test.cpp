/*
 * Checks the two ways of showing a notification through another program: a PowerShell script on
 * Windows and notify-send on Linux. The script carries the title and body inside double-quoted
 * strings, so a small reader here follows PowerShell's quoting rules and reads the strings back
 * out of the finished script. A text passes when it comes back unchanged, expands nothing and is
 * followed by exactly the fixed script text. The last two tests look at the command line each
 * fallback hands to the process runner, and at a start that fails.
 */
#include "fakes/fake_process_runner.h"
#include "system/notification_fallbacks.h"

#include <cstddef>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;

// The fixed script text around the two strings. The quotes belong to neither this piece nor the
// next two, so a whole script is head, quoted title, middle, quoted body, tail.
constexpr std::string_view script_head =
    "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
    "WindowsRuntime] "
    "| Out-Null;$template = [Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent("
    "[Windows.UI.Notifications.ToastTemplateType]::ToastText02);$textNodes = $template.GetElementsByTagName("
    "'text');$textNodes.Item(0).AppendChild($template.CreateTextNode(";
constexpr std::string_view script_middle =
    ")) | Out-Null;$textNodes.Item(1).AppendChild($template.CreateTextNode(";
constexpr std::string_view script_tail =
    ")) | Out-Null;$notifier = [Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('"
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe');$toast = "
    "[Windows.UI.Notifications.ToastNotification]::new($template);$notifier.Show($toast);";

// What PowerShell's tokenizer makes of a double-quoted string that starts at `script[open]`: where it ends,
// the text it stands for, and whether it would expand anything.
struct PowerShellString {
    std::string value;
    std::size_t end = 0; // just past the closing quote
    bool expands = false;
};

// The length of the UTF-8 sequence at the start of `text`.
std::size_t code_point_length(std::string_view text) {
    // The first byte gives the length: 0xE2, which starts each of the curly quotes used here, lies
    // between 0xE0 and 0xF0 and gives 3. The text must not be empty and must start at a character
    // boundary, since a byte from the middle of a character would be taken for a lead.
    auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut short by the end of the text is limited to what is left, so callers never
    // step past the end.
    return length <= text.size() ? length : text.size();
}

// PowerShell accepts the curly quotes U+201C, U+201D and U+201E as double quotes as well, so any
// of them can end a string that a plain quote opened.
bool is_double_quote(std::string_view text) {
    for (std::string_view quote : {"\"", "\u201C", "\u201D", "\u201E"}) {
        if (text.starts_with(quote))
            return true;
    }
    return false;
}

// Walks the script one character at a time from the opening quote, undoing the escapes as it goes.
// The result is empty when there is no quote at `open` or when the string is never closed.
std::optional<PowerShellString> read_double_quoted(std::string_view script, std::size_t open) {
    if (open >= script.size() || !is_double_quote(script.substr(open)))
        return std::nullopt;
    PowerShellString result;
    // The opening quote is one byte when plain and three when curly, so its length is measured.
    std::size_t at = open + code_point_length(script.substr(open));
    while (at < script.size()) {
        std::string_view rest = script.substr(at);
        std::size_t length = code_point_length(rest);
        // Tested before the quote, because a quote after a backtick is part of the text and does
        // not end the string.
        if (rest.front() == '`') {
            if (rest.size() < 2)
                return std::nullopt;
            // Takes the whole character after the backtick; with a single byte, an escaped curly
            // quote would be split and its remaining bytes read as separate text.
            std::string_view escaped = rest.substr(1, code_point_length(rest.substr(1)));
            // These letters stand for control characters, which no escaped text should produce.
            if (std::string_view("0abefnrtvu").find(escaped.front()) != std::string_view::npos)
                result.value += "<control escape>";
            else
                result.value += escaped;
            at += 1 + escaped.size();
        } else if (is_double_quote(rest)) {
            std::size_t next = at + length;
            if (next < script.size() && is_double_quote(script.substr(next))) {
                // Two quotes in a row stand for one quote inside the string.
                result.value += rest.substr(0, length);
                at = next + code_point_length(script.substr(next));
            } else {
                // For "ab" opening at 10, the closing quote is at 13 and `end` becomes 14, where
                // the fixed text must go on.
                result.end = next;
                return result;
            }
        } else {
            // Any unescaped dollar sign counts, even one with no name after it as in "5$", which
            // is stricter than PowerShell itself. An escaped one was already consumed by the
            // backtick branch.
            if (rest.front() == '$')
                result.expands = true;
            result.value += rest.substr(0, length);
            at += length;
        }
    }
    return std::nullopt;
}

// Checks that `script` is the head, a string standing for exactly `title`, the middle, a string standing for
// exactly `body` and the tail, and that neither string expands anything.
void expect_safe_script(const std::string& script, std::string_view title, std::string_view body) {
    // A failed ASSERT leaves only this function, not the calling test, but it does keep the
    // strings below from being read when they were not found.
    ASSERT_TRUE(script.starts_with(script_head));
    auto title_string = read_double_quoted(script, script_head.size());
    ASSERT_TRUE(title_string) << "the title's string never ends";
    EXPECT_EQ(title_string->value, title);
    EXPECT_FALSE(title_string->expands);
    // If the title closed its string early, the rest of the title would stand here instead of the
    // middle piece.
    ASSERT_EQ(script.substr(title_string->end, script_middle.size()), script_middle) << "the title broke out";

    auto body_string = read_double_quoted(script, title_string->end + script_middle.size());
    ASSERT_TRUE(body_string) << "the body's string never ends";
    EXPECT_EQ(body_string->value, body);
    EXPECT_FALSE(body_string->expands);
    // Compares everything up to the end of the script, so nothing may follow the tail either.
    EXPECT_EQ(script.substr(body_string->end), script_tail) << "the body broke out";
}

TEST(ToastFallbackScript, OrdinaryTextsStandInTheFivePieces) {
    EXPECT_EQ(toast_fallback_script("Velmora", "Timer started: SHUT DOWN in 30 mins"),
              std::string(script_head) + "\"Velmora\"" + std::string(script_middle) +
                  "\"Timer started: SHUT DOWN in 30 mins\"" + std::string(script_tail));
}

TEST(ToastFallbackScript, EmptyAndArabicTextsPassUnchanged) {
    struct Case {
        const char* title;
        const char* body;
    };
    // None of these texts holds a double quote, dollar sign or backtick, so each must appear in
    // the script byte for byte. Single quotes, line breaks, semicolons, # and @( have no special
    // meaning inside a double-quoted string.
    for (const Case& c : {Case{"", ""}, Case{"Velmora", ""}, Case{"", "body"},
                          Case{"فيلمورا", "سيتم إيقاف التشغيل خلال ساعة واحدة و 5 دقائق"},
                          Case{"it's 'quoted'", "line one\nline two\ttab, #comment; {braces} @(array)"}}) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.body);
        std::string script = toast_fallback_script(c.title, c.body);
        EXPECT_EQ(script, std::string(script_head) + '"' + c.title + '"' + std::string(script_middle) + '"' +
                              c.body + '"' + std::string(script_tail));
        expect_safe_script(script, c.title, c.body);
    }
    // An empty text still gets its pair of quotes; without them CreateTextNode would be called
    // with no argument.
    EXPECT_NE(toast_fallback_script("", "").find("CreateTextNode(\"\"))"), std::string::npos);
}

TEST(ToastFallbackScript, HostileTextsStayInsideTheirStrings) {
    // The entries with a backtick before a quote catch escaping that forgets the backtick: if only
    // the quote were escaped, the text's own backtick would pair with the added one and the quote
    // would close the string.
    const char* hostile[] = {
        "\"",
        "Velmora\"); Remove-Item -Recurse C:\\; (\"",
        "\\\"); calc; #",
        "$env:USERPROFILE",
        "$(Start-Process calc)",
        "${function:prompt}",
        "cost: 5$",
        "`",
        "ends with a backtick`",
        "`\"); calc; (\"",
        "`$(calc)",
        "\"\"",
        "\u201C); calc; (\u201D",
        "\u201E$(calc)\u201D",
        "\u201D\u201D",
        "`n`t`0",
        "فيلمورا\" $(calc) \u201Cنص\u201D",
    };
    for (const char* title : hostile) {
        // Each text is paired with an ordinary one and with itself, and the two calls below swap
        // title and body, so it is tried in both places.
        for (const char* body : {"Timer started", title}) {
            SCOPED_TRACE(std::string("title: ") + title + " body: " + body);
            expect_safe_script(toast_fallback_script(title, body), title, body);
            expect_safe_script(toast_fallback_script(body, title), body, title);
        }
    }
}

TEST(PowerShellDoubleQuotedContent, EscapesOnlyTheCharactersThatEndOrExpandTheString) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    // The function returns only the inside of the string, without the quotes around it. Curly
    // single quotes stay as they are, because they cannot end a double-quoted string.
    const Case cases[] = {
        {"plain text, 'single' quotes, \\ backslash", "plain text, 'single' quotes, \\ backslash"},
        {"say \"hi\"", "say `\"hi`\""},
        {"$a and $(b)", "`$a and `$(b)"},
        {"back`tick", "back``tick"},
        {"\u201Cq\u201D \u201Elow\u201D", "`\u201Cq`\u201D `\u201Elow`\u201D"},
        {"\u2018single\u2019", "\u2018single\u2019"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(powershell_double_quoted_content(c.text), c.escaped) << c.text;
}

TEST(WindowsToastFallback, StartsHiddenPowerShellWithTheScriptAndDropsAFailedStart) {
    for (bool start_fails : {false, true}) {
        SCOPED_TRACE(start_fails ? "start fails" : "start succeeds");
        FakeProcessRunner runner;
        if (start_fails)
            runner.fail_detached_starts_with("The system cannot find the file specified.");
        WindowsToastFallback fallback(runner);
        fallback.show("Velmora \"1\"", "$5");
        // The same single call is expected whether or not the start succeeds: show() reports
        // nothing back and does not try again. The script travels as one argument after -Command.
        EXPECT_THAT(runner.calls(),
                    ElementsAre(ProcessCall{ProcessCall::Kind::detached,
                                            "powershell.exe",
                                            {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
                                             toast_fallback_script("Velmora \"1\"", "$5")}}));
    }
}

TEST(NotifySendFallback, PassesTextsAfterTheEndOfOptionsAndDropsAFailedStart) {
    struct Case {
        const char* title;
        const char* body;
    };
    // Titles such as "-u" and "--help" would be read as options if the "--" did not come before
    // them. The last case shows that the texts are passed on without any quoting or escaping.
    for (const Case& c : {Case{"Velmora", "Timer started"}, Case{"-u", "critical"}, Case{"--help", "-t 0"},
                          Case{"", ""}, Case{"فيلمورا", "$(reboot) `x` \"q\""}}) {
        for (bool start_fails : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (start_fails ? " (start fails)" : ""));
            FakeProcessRunner runner;
            if (start_fails)
                runner.fail_detached_starts_with("No such file or directory");
            NotifySendFallback fallback(runner);
            fallback.show(c.title, c.body);
            EXPECT_THAT(runner.calls(),
                        ElementsAre(ProcessCall{
                            ProcessCall::Kind::detached, "notify-send", {"--", c.title, c.body}}));
        }
    }
}

} // namespace
} // namespace velmora::testing
