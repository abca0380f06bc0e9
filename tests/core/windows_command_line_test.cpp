#include "core/windows_command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Splits a command line the way a Windows child does (CommandLineToArgvW and the C runtime). The program
// name is read first: inside double quotes everything up to the next quote is taken literally, otherwise
// everything up to a space or tab. The arguments follow, separated by spaces and tabs outside quotes:
// 2n backslashes and a quote give n backslashes and open or close a quoted part, 2n+1 backslashes and a
// quote give n backslashes and a literal quote, "" inside a quoted part gives a literal quote, and other
// backslashes stay as they are.
std::vector<std::string> split_windows_command_line(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t at = 0;

    std::string program;
    if (at < line.size() && line[at] == '"') {
        ++at;
        while (at < line.size() && line[at] != '"')
            program += line[at++];
        if (at < line.size())
            ++at;
    }
    while (at < line.size() && line[at] != ' ' && line[at] != '\t')
        program += line[at++];
    parts.push_back(program);

    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at == line.size())
            break;
        std::string argument;
        bool quoted = false;
        while (at < line.size()) {
            char c = line[at];
            if (!quoted && (c == ' ' || c == '\t'))
                break;
            if (c == '\\') {
                std::size_t backslashes = 0;
                while (at < line.size() && line[at] == '\\') {
                    ++backslashes;
                    ++at;
                }
                if (at < line.size() && line[at] == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++at;
                    }
                    // With an even count the quote is handled as a plain quote on the next round.
                } else {
                    argument.append(backslashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    argument += '"';
                    at += 2;
                    continue;
                }
                quoted = !quoted;
                ++at;
                continue;
            }
            argument += c;
            ++at;
        }
        parts.push_back(argument);
    }
    return parts;
}

struct QuoteCase {
    const char* what;
    std::string argument;
    std::string quoted;
};

const std::vector<QuoteCase>& quote_cases() {
    static const std::vector<QuoteCase> cases = {
        {"plain", "abc", "abc"},
        {"switch", "/s", "/s"},
        {"comma", "user32.dll,LockWorkStation", "user32.dll,LockWorkStation"},
        {"empty", "", R"("")"},
        {"space", "a b", R"("a b")"},
        {"only a space", " ", R"(" ")"},
        {"tab", "a\tb", "\"a\tb\""},
        {"newline", "a\nb", "\"a\nb\""},
        {"vertical tab", "a\vb", "\"a\vb\""},
        {"embedded quote", R"(a"b)", R"("a\"b")"},
        {"only a quote", R"(")", R"("\"")"},
        {"quotes around a word", R"("hi")", R"("\"hi\"")"},
        {"backslashes without quoting", R"(C:\dir\file)", R"(C:\dir\file)"},
        {"lone backslash", R"(\)", R"(\)"},
        {"two backslashes", R"(\\)", R"(\\)"},
        {"UNC path", R"(\\server\share)", R"(\\server\share)"},
        {"backslashes inside a quoted argument", R"(C:\a b\c)", R"("C:\a b\c")"},
        {"trailing backslash", R"(C:\dir with space\)", R"("C:\dir with space\\")"},
        {"two trailing backslashes", R"(a b\\)", R"("a b\\\\")"},
        {"backslash before a quote", R"(a\"b)", R"("a\\\"b")"},
        {"two backslashes before a quote", R"(a\\"b)", R"("a\\\\\"b")"},
        {"backslash quote alone", R"(\")", R"("\\\"")"},
        {"backslash then quote at the end", R"(a\")", R"("a\\\"")"},
        {"quote then trailing backslash", R"("\)", R"("\"\\")"},
        {"dollar and backtick", "$env:X `n", R"("$env:X `n")"},
        {"power fallback script",
         "Add-Type -AssemblyName System.Windows.Forms; "
         "[System.Windows.Forms.Application]::SetSuspendState([System.Windows.Forms.PowerState]::Suspend, "
         "$true, "
         "$false)",
         "\"Add-Type -AssemblyName System.Windows.Forms; "
         "[System.Windows.Forms.Application]::SetSuspendState([System.Windows.Forms.PowerState]::Suspend, "
         "$true, "
         "$false)\""},
        {"Arabic with a space", "\xD9\x81\xD9\x8A \xD9\x84", "\"\xD9\x81\xD9\x8A \xD9\x84\""},
        {"shell characters", "a&b|c>d<e^f%g%", "a&b|c>d<e^f%g%"},
    };
    return cases;
}

TEST(WindowsCommandLine, QuotesEachArgumentByTheStandardRule) {
    for (const auto& c : quote_cases())
        EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.what;
}

TEST(WindowsCommandLine, JoinsProgramAndArgumentsWithSingleSpaces) {
    EXPECT_EQ(build_windows_command_line("shutdown.exe", {"/s", "/t", "0", "/f"}), "shutdown.exe /s /t 0 /f");
    EXPECT_EQ(build_windows_command_line("schtasks.exe", {}), "schtasks.exe");
    EXPECT_EQ(build_windows_command_line(R"(C:\Program Files\tool.exe)", {"", "a b", "x"}),
              R"("C:\Program Files\tool.exe" "" "a b" x)");
}

// Whatever the arguments hold, the child reads back exactly those arguments.
TEST(WindowsCommandLine, EveryArgumentReadsBackUnchanged) {
    std::vector<std::string> all;
    for (const auto& c : quote_cases()) {
        all.push_back(c.argument);
        auto parts = split_windows_command_line(build_windows_command_line("prog.exe", {c.argument}));
        EXPECT_EQ(parts, (std::vector<std::string>{"prog.exe", c.argument})) << c.what;
    }

    std::vector<std::string> expected{"prog.exe"};
    expected.insert(expected.end(), all.begin(), all.end());
    EXPECT_EQ(split_windows_command_line(build_windows_command_line("prog.exe", all)), expected);

    // Adjacent empty and trailing-backslash arguments keep their boundaries.
    const std::vector<std::string> tricky = {"", "", R"(a\)", R"(b c\)", "", R"(\\)", R"(")", ""};
    expected = {R"(C:\Program Files\prog.exe)"};
    expected.insert(expected.end(), tricky.begin(), tricky.end());
    EXPECT_EQ(split_windows_command_line(build_windows_command_line(R"(C:\Program Files\prog.exe)", tricky)),
              expected);
}

} // namespace
} // namespace velmora
