#include "fakes/temp_dir.h"
#include "platform/windows/process_runner.h"
#include "process_test_support.h"
#include "utf16_text.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <windows.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CurrentDirectoryOverride;
using testing::eventually;
using testing::read_whole;
using testing::TempDir;
using testing::to_utf8;
using testing::utf8_path;

// Started by its bare name: it is built beside the test program, and Windows looks there first.
const std::string child_program = "velmora_test_child.exe";

std::vector<std::string> split_on_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "output does not end with a NUL";
    return parts;
}

// What Windows says about `code`, as a person reads it.
std::string system_text(DWORD code) {
    wchar_t buffer[1024];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, buffer, 1024, nullptr);
    std::wstring text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return to_utf8(text);
}

void create_file(const fs::path& path) {
    std::ofstream(path) << "x";
}

// Removes a file that a detached child still holds open for a moment after its last write, so that the
// test's temporary folder can go.
bool remove_once_released(const fs::path& path) {
    return eventually([&] {
        std::error_code error;
        fs::remove(path, error);
        return !error;
    });
}

// The arguments of the quoting table (the same cases as the command-line builder's own test), and a few that
// only a real child can check: characters beyond the Basic Multilingual Plane, a long argument, the toast
// script.
const std::vector<std::string>& quoting_table() {
    static const std::vector<std::string> arguments = {
        "abc",
        "/s",
        "user32.dll,LockWorkStation",
        "",
        "a b",
        " ",
        "a\tb",
        "a\nb",
        "a\vb",
        R"(a"b)",
        R"(")",
        R"("hi")",
        R"(C:\dir\file)",
        R"(\)",
        R"(\\)",
        R"(\\server\share)",
        R"(C:\a b\c)",
        R"(C:\dir with space\)",
        R"(a b\\)",
        R"(a\"b)",
        R"(a\\"b)",
        R"(\")",
        R"(a\")",
        R"("\)",
        "$env:X `n",
        "Add-Type -AssemblyName System.Windows.Forms; "
        "[System.Windows.Forms.Application]::SetSuspendState([System.Windows.Forms.PowerState]::Suspend, "
        "$true, "
        "$false)",
        "\xD9\x81\xD9\x8A \xD9\x84",
        "a&b|c>d<e^f%g%",
        "\xF0\x9F\x98\x80 beyond the plane",
        R"($textNodes.Item(0).AppendChild($template.CreateTextNode("say `"hi`" \ to `$HOME")) | Out-Null;)",
        std::string(8000, 'x'),
    };
    return arguments;
}

class Win32ProcessRunnerTest : public ::testing::Test {
protected:
    Result<ProcessOutput> run_child(const std::vector<std::string>& arguments) {
        return m_runner.run(child_program, arguments);
    }

    Win32ProcessRunner m_runner;
};

TEST_F(Win32ProcessRunnerTest, QuotingTableRoundTripsThroughARealChild) {
    std::vector<std::string> arguments{"args"};
    arguments.insert(arguments.end(), quoting_table().begin(), quoting_table().end());
    auto together = run_child(arguments);
    ASSERT_TRUE(together) << together.error();
    EXPECT_EQ(together->exit_code, 0);
    EXPECT_EQ(split_on_nul(together->standard_output), quoting_table());

    // Empty and backslash-ended arguments side by side keep their boundaries.
    const std::vector<std::string> tricky = {"", "", R"(a\)", R"(b c\)", "", R"(\\)", R"(")", ""};
    arguments = {"args"};
    arguments.insert(arguments.end(), tricky.begin(), tricky.end());
    auto boundaries = run_child(arguments);
    ASSERT_TRUE(boundaries) << boundaries.error();
    EXPECT_EQ(split_on_nul(boundaries->standard_output), tricky);
}

TEST_F(Win32ProcessRunnerTest, ReportsExitCodeAndKeepsTheOutputsApart) {
    struct Case {
        int exit_code;
        std::string output;
        std::string error;
    };
    const Case cases[] = {
        {0, "", ""},
        {0, "all well\n", ""},
        {1, "", "Access is denied.\r\n"},
        {3, "to out", "to err"},
        {255, "last", ""},
        // 0xFFFFFFFF, which reads back as a negative code and so still as a failure.
        {-1, "", "\xD8\xB1\xD9\x81\xD8\xB6"},
    };
    for (const auto& c : cases) {
        auto result = run_child({"exit", std::to_string(c.exit_code), c.output, c.error});
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->exit_code, c.exit_code);
        EXPECT_EQ(result->standard_output, c.output) << c.exit_code;
        EXPECT_EQ(result->standard_error, c.error) << c.exit_code;
    }
}

// Each stream holds far more than a pipe buffer while the child alternates between them: a runner that
// drained one stream before the other would wait for ever.
TEST_F(Win32ProcessRunnerTest, LargeOutputsOnBothStreamsDoNotBlock) {
    constexpr std::size_t size = 1024 * 1024;
    auto result = run_child({"flood", std::to_string(size)});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->standard_output, std::string(size, 'o'));
    EXPECT_EQ(result->standard_error, std::string(size, 'e'));
}

TEST_F(Win32ProcessRunnerTest, OutputsAreRepairedToValidUtf8) {
    auto result = run_child({"invalid"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->standard_output, "out\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(result->standard_error, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                      "err");
}

TEST_F(Win32ProcessRunnerTest, StandardInputIsEmpty) {
    auto result = run_child({"stdin"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->standard_output, "0");
}

// The bare name is found in the test program's folder even when the current directory is elsewhere, which
// is how a caller under test reaches the stand-ins and never the system's tools.
TEST_F(Win32ProcessRunnerTest, BareNameIsFoundInTheProgramsOwnFolder) {
    TempDir elsewhere;
    CurrentDirectoryOverride moved(elsewhere.path());
    auto result = run_child({"args", "found by name"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->standard_output, std::string("found by name") + '\0');
}

TEST_F(Win32ProcessRunnerTest, StartFailuresGiveTheSystemText) {
    TempDir dir;
    struct Case {
        std::string program;
        DWORD code;
    };
    const Case cases[] = {
        {"velmora-no-such-program.exe", ERROR_FILE_NOT_FOUND},
        {utf8_path(dir.path() / "missing.exe"), ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const std::string expected = system_text(c.code);
        ASSERT_FALSE(expected.empty());

        auto run = m_runner.run(c.program, {"args"});
        ASSERT_FALSE(run) << c.program;
        EXPECT_EQ(run.error(), expected) << c.program;

        auto started = m_runner.start_detached(c.program, {"args"});
        ASSERT_FALSE(started) << c.program;
        EXPECT_EQ(started.error(), expected) << c.program;
    }
}

// Each run gets its own child's code and outputs, even while other threads run children of their own.
TEST_F(Win32ProcessRunnerTest, RunsFromSeveralThreadsAtOnceStayApart) {
    constexpr int thread_count = 4;
    constexpr int rounds = 5;
    // Well within the 32767 characters Windows allows a command line.
    const auto output_of = [](int thread) { return std::string(20000, static_cast<char>('a' + thread)); };
    std::vector<std::vector<Result<ProcessOutput>>> results(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                results[static_cast<std::size_t>(t)].push_back(
                    run_child({"exit", std::to_string(10 + t), output_of(t), "thread " + std::to_string(t)}));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t) {
        for (const auto& result : results[static_cast<std::size_t>(t)]) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->exit_code, 10 + t);
            EXPECT_EQ(result->standard_output, output_of(t));
            EXPECT_EQ(result->standard_error, "thread " + std::to_string(t));
        }
    }
}

// Gives this program a standard output of its own for the life of the object: a file.
class OwnStandardOutput {
public:
    explicit OwnStandardOutput(const fs::path& file) : m_old(GetStdHandle(STD_OUTPUT_HANDLE)) {
        m_file = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, m_file);
    }
    OwnStandardOutput(const OwnStandardOutput&) = delete;
    OwnStandardOutput& operator=(const OwnStandardOutput&) = delete;
    ~OwnStandardOutput() {
        SetStdHandle(STD_OUTPUT_HANDLE, m_old);
        CloseHandle(m_file);
    }

private:
    HANDLE m_old;
    HANDLE m_file;
};

// A pipe of the test program, inheritable like the pipes of a run on another thread. Once the test has
// closed its own write end, the pipe reads as broken exactly when no child holds a copy of that end.
class InheritablePipe {
public:
    InheritablePipe() {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
        CreatePipe(&m_read_end, &m_write_end, &attributes, 0);
    }
    InheritablePipe(const InheritablePipe&) = delete;
    InheritablePipe& operator=(const InheritablePipe&) = delete;
    ~InheritablePipe() {
        close_write_end();
        CloseHandle(m_read_end);
    }

    void close_write_end() {
        if (m_write_end)
            CloseHandle(m_write_end);
        m_write_end = nullptr;
    }

    bool broken() const {
        DWORD available = 0;
        return !PeekNamedPipe(m_read_end, nullptr, 0, nullptr, &available, nullptr) &&
               GetLastError() == ERROR_BROKEN_PIPE;
    }

private:
    HANDLE m_read_end = nullptr;
    HANDLE m_write_end = nullptr;
};

// The child gets its three standard handles and nothing else of the program: a child that held another
// run's pipe would keep that run waiting until it ended.
TEST_F(Win32ProcessRunnerTest, ChildInheritsNoOtherHandleOfTheProgram) {
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "start_detached" : "run");
        TempDir dir;
        const fs::path ready = dir.path() / "ready";
        const fs::path trigger = dir.path() / "trigger";
        InheritablePipe pipe;

        const fs::path output = dir.path() / "output";
        std::optional<Result<ProcessOutput>> run_result;
        std::thread caller;
        if (detached) {
            OwnStandardOutput own(output);
            Status started =
                m_runner.start_detached(child_program, {"hold", utf8_path(ready), utf8_path(trigger)});
            ASSERT_TRUE(started) << started.error();
        } else {
            caller = std::thread([&] {
                run_result = run_child({"hold", utf8_path(ready), utf8_path(trigger)});
            });
        }
        const bool child_running = eventually([&] { return fs::exists(ready); });
        pipe.close_write_end();
        const bool broken = pipe.broken();
        create_file(trigger);
        if (caller.joinable())
            caller.join();

        ASSERT_TRUE(child_running) << "the child never started";
        EXPECT_TRUE(broken) << "the child holds a handle it was not given";
        if (detached) {
            EXPECT_TRUE(eventually([&] { return read_whole(output) == "stdin=0"; }))
                << "the child never ended";
            EXPECT_TRUE(remove_once_released(output));
        } else {
            ASSERT_TRUE(*run_result) << run_result->error();
            EXPECT_EQ((*run_result)->standard_output, "stdin=0");
        }
    }
}

// The child waits for a file that the test creates only after start_detached has returned, so a runner
// that waited for the child would never get there. It then writes to the program's own standard output.
TEST_F(Win32ProcessRunnerTest, DetachedStartReturnsAtOnceAndSharesTheProgramsOutput) {
    TempDir dir;
    const fs::path ready = dir.path() / "ready";
    const fs::path trigger = dir.path() / "trigger";
    const fs::path output = dir.path() / "output";
    {
        OwnStandardOutput own(output);
        Status started =
            m_runner.start_detached(child_program, {"hold", utf8_path(ready), utf8_path(trigger)});
        ASSERT_TRUE(started) << started.error();
    }
    create_file(trigger);
    EXPECT_TRUE(eventually([&] { return read_whole(output) == "stdin=0"; }))
        << "the child's output never reached the program's standard output: "
        << read_whole(output).value_or("");
    EXPECT_TRUE(remove_once_released(output));
}

} // namespace
} // namespace velmora
