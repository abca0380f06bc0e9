// velmora.exe's command line under Wine: each option against a running program and without one, the exit
// codes and the texts, a timer option that starts the program and returns, a timer that waits for a real
// program to end, requests that are not the program's own, and --exit. The launches run as a terminal would
// run them, through the process runner with pipes for their output; the programs keep their files in a data
// folder of the test's own.

#include "built_program.h"
#include "core/json.h"
#include "desktop.h"
#include "fakes/temp_dir.h"
#include "platform/windows/launch_channel.h"
#include "platform/windows/process_runner.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/wide_text.h"
#include "process_test_support.h"
#include "settings/app_settings.h"
#include "shell/launch_messages.h"
#include "shell/win32/application_id.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {
namespace {

constexpr std::chrono::seconds patience{20};

bool program_running() {
    return SingleInstance::held(k_application_id);
}

bool wait_until_ended() {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (program_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !program_running();
}

// The test's child reading its standard input, a pipe of the test's, to the end: it runs until the pipe is
// closed, and ends on its own should the test end first.
class ReadingChild {
public:
    ReadingChild() {
        const std::filesystem::path child = test_program_folder() / L"velmora_test_child.exe";
        std::wstring command = L"\"" + child.wstring() + L"\" stdin";
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE input = nullptr;
        EXPECT_TRUE(CreatePipe(&input, &m_input, &inheritable, 0));
        SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        HANDLE nothing = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input;
        startup.hStdOutput = startup.hStdError = nothing;
        EXPECT_TRUE(CreateProcessW(child.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &startup, &m_process));
        CloseHandle(input);
        CloseHandle(nothing);
    }
    ~ReadingChild() {
        end();
        if (WaitForSingleObject(m_process.hProcess, 10'000) != WAIT_OBJECT_0)
            TerminateProcess(m_process.hProcess, 1);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    ReadingChild(const ReadingChild&) = delete;
    ReadingChild& operator=(const ReadingChild&) = delete;

    std::string pid() const { return std::to_string(m_process.dwProcessId); }
    // Closes the pipe: the child reads its end and exits.
    void end() {
        if (m_input != nullptr)
            CloseHandle(std::exchange(m_input, nullptr));
    }

private:
    HANDLE m_input = nullptr;
    PROCESS_INFORMATION m_process{};
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop_available())
            GTEST_SKIP() << "no desktop to put windows on (Wine needs an X display, such as Xvfb's)";
        ASSERT_TRUE(std::filesystem::exists(program_path())) << program_path().string() << " is missing";
        ASSERT_FALSE(program_running()) << "a Velmora of another test still runs";
        const std::filesystem::path folder = m_appdata.path() / "Velmora";
        std::filesystem::create_directories(folder);
        AppSettings settings;
        settings.language = "en";
        settings.run_minimized = true;
        settings.dry_run = true;
        std::ofstream(folder / "settings.json", std::ios::binary) << settings_file_text(settings);
    }

    void TearDown() override {
        if (program_running()) {
            static_cast<void>(velmora({"--exit"}));
            EXPECT_TRUE(wait_until_ended()) << "a program was left running";
        }
    }

    ProcessOutput velmora(const std::vector<std::string>& arguments) {
        Result<ProcessOutput> run = m_processes.run(utf8_path(program_path()), arguments);
        EXPECT_TRUE(run) << (run ? "" : run.error());
        return run ? *run : ProcessOutput{-1, {}, {}};
    }

    Json state() {
        const ProcessOutput status = velmora({"--status", "--json"});
        EXPECT_EQ(status.exit_code, 0) << status.standard_error;
        auto parsed = parse_json_strict(status.standard_output);
        return parsed ? *parsed : Json();
    }

    TempDir m_appdata;
    // Every program started here, by the test or by a launch, keeps its files in the test's folder.
    EnvironmentOverride m_appdata_variable{L"APPDATA", m_appdata.path().wstring()};
    Win32ProcessRunner m_processes;
};

TEST_F(CommandLine, WithoutAProgramOnlyATimerOptionStartsOneAndTheLaunchReturns) {
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err;
    };
    const std::string not_running = "Velmora is not running\n";
    const Case cases[] = {
        {{"--status"}, 3, "", not_running},
        {{"--status", "--json"}, 3, "", not_running},
        {{"--pause"}, 3, "", not_running},
        {{"--resume"}, 3, "", not_running},
        {{"--cancel"}, 3, "", not_running},
        {{"--postpone", "10m"}, 3, "", not_running},
        {{"--exit"}, 3, "", not_running},
        {{"--version"}, 0, "Velmora " VELMORA_VERSION "\n", ""},
        {{"--frobnicate"},
         2,
         "",
         "velmora: Unknown option --frobnicate\nTry 'velmora --help' for the options.\n"},
        {{"--in", "45m", "--at", "23:00"}, 2, "", ""},
        {{"--exit", "--cancel"},
         2,
         "",
         "velmora: --exit goes alone\nTry 'velmora --help' for the options.\n"},
    };
    for (const Case& c : cases) {
        const ProcessOutput run = velmora(c.arguments);
        const std::string label = c.arguments.front();
        EXPECT_EQ(run.exit_code, c.exit_code) << label;
        EXPECT_EQ(run.standard_output, c.out) << label;
        if (!c.err.empty()) {
            EXPECT_EQ(run.standard_error, c.err) << label;
        } else if (c.exit_code != 0) {
            EXPECT_TRUE(run.standard_error.starts_with("velmora: ")) << label << ": " << run.standard_error;
        }
        EXPECT_FALSE(program_running()) << label << " started a program";
    }
    const ProcessOutput help = velmora({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.standard_output.find("--postpone=DURATION"), std::string::npos) << help.standard_output;

    // The launch returns with the timer's line while the program it started runs on in its tray.
    const ProcessOutput started = velmora({"--in", "45m", "--action", "sleep"});
    EXPECT_EQ(started.exit_code, 0) << started.standard_error;
    EXPECT_TRUE(started.standard_output.starts_with("SLEEP in 44 mins") ||
                started.standard_output.starts_with("SLEEP in 45 mins"))
        << started.standard_output;
    ASSERT_TRUE(program_running());
    EXPECT_EQ(state().value("mode", ""), "countdown");

    const ProcessOutput exited = velmora({"--exit"});
    EXPECT_EQ(exited.exit_code, 0) << exited.standard_error;
    EXPECT_FALSE(program_running()) << "--exit returned before the program had ended";
}

TEST_F(CommandLine, EachOptionChangesTheRunningProgramsTimerAndRefusalsChangeNothing) {
    // A plain start, as from the Start menu; the first launch waits for it to listen.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program{};
    std::wstring command = L"\"" + program_path().wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(program_path().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &program));
    CloseHandle(program.hThread);

    struct Step {
        std::vector<std::string> arguments;
        int exit_code;
        // The start of the printed line, and the timer's status and mode afterwards.
        std::string out;
        std::string status;
        std::string mode;
    };
    const Step steps[] = {
        {{"--status"}, 0, "No active timer\n", "idle", ""},
        {{"--in", "45m", "--action", "sleep"}, 0, "SLEEP in 4", "running", "countdown"},
        {{"--pause"}, 0, "Paused (", "paused", "countdown"},
        {{"--resume"}, 0, "SLEEP in 4", "running", "countdown"},
        {{"--postpone", "10m"}, 0, "SLEEP in 5", "running", "countdown"},
        {{"--in", "0"}, 2, "", "running", "countdown"},
        {{"--at", "23:30", "--action", "lock"}, 0, "LOCK ", "running", "specific_time"},
        {{"--idle", "1h30m"}, 0, "", "running", "idle"},
        // An end beyond the range of a date: refused by the timer with its own text.
        {{"--postpone", "18446744073709551615"}, 1, "", "running", "idle"},
        {{"--cancel"}, 0, "No active timer\n", "idle", ""},
    };
    for (const Step& step : steps) {
        const std::string label = step.arguments.front();
        const ProcessOutput run = velmora(step.arguments);
        EXPECT_EQ(run.exit_code, step.exit_code) << label << ": " << run.standard_error;
        EXPECT_TRUE(run.standard_output.starts_with(step.out)) << label << ": " << run.standard_output;
        if (step.exit_code != 0) {
            EXPECT_FALSE(run.standard_error.empty()) << label;
        }
        const Json now = state();
        EXPECT_EQ(now.value("status", ""), step.status) << label;
        if (!step.mode.empty()) {
            EXPECT_EQ(now.value("mode", ""), step.mode) << label;
        }
    }

    // Requests that no launch of the program would send are answered with an error and change nothing.
    ASSERT_EQ(velmora({"--in", "30m"}).exit_code, 0);
    const Json before = state();
    const std::wstring channel = launch_channel_name(k_application_id);
    for (const std::string& request :
         {std::string("--cancel"), std::string(R"({"arguments":["--cancel"]})"),
          std::string(R"(["--cancel", 1])"), std::string(k_launch_message_limit + 1, ' ')}) {
        auto reply = send_launch_request(channel, request, k_launch_message_limit, patience);
        ASSERT_TRUE(reply && *reply) << request.substr(0, 40);
        auto answer = decode_launch_answer((*reply)->answer);
        ASSERT_TRUE(answer) << request.substr(0, 40);
        EXPECT_EQ(answer->exit_status, 2) << request.substr(0, 40);
        EXPECT_TRUE(answer->err.starts_with("velmora: the request")) << answer->err;
    }
    EXPECT_EQ(state().value("status", ""), "running");
    EXPECT_EQ(state().value("target_timestamp", ""), before.value("target_timestamp", ""));

    // A plain second start only brings the program forward; --exit ends it as the tray's Exit does.
    EXPECT_EQ(velmora({}).exit_code, 0);
    EXPECT_EQ(WaitForSingleObject(program.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(velmora({"--exit"}).exit_code, 0);
    EXPECT_EQ(WaitForSingleObject(program.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 99;
    GetExitCodeProcess(program.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(program.hProcess);
}

TEST_F(CommandLine, AfterProgramWaitsForARealProcessThenCountsDownTheLastMinute) {
    ReadingChild child;
    const std::string waiting = "SLEEP when velmora_test_child.exe ends\n";
    const ProcessOutput started = velmora({"--after-pid", child.pid(), "--action", "sleep"});
    EXPECT_EQ(started.exit_code, 0) << started.standard_error;
    EXPECT_EQ(started.standard_output, waiting);
    ASSERT_TRUE(program_running());
    EXPECT_EQ(velmora({"--status"}).standard_output, waiting);
    const Json before = state();
    EXPECT_EQ(before.value("mode", ""), "after_program");
    ASSERT_TRUE(before.contains("program")) << before.dump();
    EXPECT_EQ(std::to_string(before["program"].value("pid", 0u)), child.pid());
    EXPECT_FALSE(before["program"].value("ended", true));

    // Refusals while it waits change nothing: a name two programs go by, one none does, a postponement.
    ReadingChild twin;
    const ProcessOutput several = velmora({"--after", "VELMORA_TEST_CHILD"});
    EXPECT_EQ(several.exit_code, 2);
    EXPECT_TRUE(several.standard_error.starts_with(
        "Several programs go by the name 'VELMORA_TEST_CHILD'; choose one with --after-pid:\n"))
        << several.standard_error;
    for (const std::string& pid : {child.pid(), twin.pid()})
        EXPECT_NE(several.standard_error.find("  " + pid + "  velmora_test_child.exe"), std::string::npos)
            << several.standard_error;
    const ProcessOutput none = velmora({"--after", "no-such-program.exe"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.standard_error, "No program named 'no-such-program.exe' is running\n");
    const ProcessOutput postpone = velmora({"--postpone", "10m"});
    EXPECT_EQ(postpone.exit_code, 1);
    EXPECT_EQ(postpone.standard_error, "The timer waits for velmora_test_child.exe to end; it can be "
                                       "postponed once the program has ended\n");
    EXPECT_EQ(velmora({"--status"}).standard_output, waiting);

    // Once the child has ended the last minute runs; it is cancelled rather than waited out.
    child.end();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    Json now = state();
    while (!now.value("program", Json::object()).value("ended", false) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = state();
    }
    ASSERT_TRUE(now.value("program", Json::object()).value("ended", false)) << now.dump();
    EXPECT_EQ(now.value("status", ""), "running");
    EXPECT_LE(now.value("remaining_seconds", 999u), 60u);
    const ProcessOutput cancelled = velmora({"--cancel"});
    EXPECT_EQ(cancelled.exit_code, 0) << cancelled.standard_error;
    EXPECT_EQ(cancelled.standard_output, "No active timer\n");
    EXPECT_EQ(velmora({"--exit"}).exit_code, 0);
    EXPECT_TRUE(wait_until_ended());
}

// Started from a console with no redirection, as from a terminal: the launch writes in that console.
TEST_F(CommandLine, PrintsInTheConsoleOfTheProcessThatStartedIt) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console for the test";
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);

    const auto launch = [](const wchar_t* options) {
        std::wstring command = L"\"" + program_path().wstring() + L"\" " + options;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessW(program_path().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &process));
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience.count() * 1000));
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    };
    EXPECT_EQ(launch(L"--version"), 0u);
    EXPECT_EQ(launch(L"--status"), 3u);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    std::wstring text(static_cast<std::size_t>(info.dwSize.X) * 4, L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0},
                                            &read));
    text.resize(read);
    EXPECT_NE(text.find(L"Velmora " VELMORA_VERSION_WIDE), std::wstring::npos) << narrow(text);
    EXPECT_NE(text.find(L"Velmora is not running"), std::wstring::npos) << narrow(text);
    CloseHandle(screen);
    FreeConsole();
}

} // namespace
} // namespace velmora::testing
