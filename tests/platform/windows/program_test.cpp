// The Windows program itself (velmora.exe): it runs from its tray, and "Exit" chosen in the tray's menu ends
// it with code 0; without a WebView2 runtime (none exists under Wine) it says so when its window is asked for
// and runs on. Its files go to a data folder of the test's own through APPDATA.

#include "built_program.h"
#include "desktop.h"
#include "fakes/temp_dir.h"
#include "platform/windows/notify_icon_tray.h"
#include "settings/app_settings.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

// Long enough that only a fault makes a wait run out; no test depends on how fast anything is.
constexpr std::chrono::seconds patience{20};

// This process's environment with APPDATA set to `appdata`, as a CreateProcessW environment block.
std::vector<wchar_t> environment_with_appdata(const std::filesystem::path& appdata) {
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        if (_wcsnicmp(entry, L"APPDATA=", 8) != 0)
            block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    const std::wstring own = L"APPDATA=" + appdata.wstring();
    block.insert(block.end(), own.c_str(), own.c_str() + own.size() + 1);
    block.push_back(L'\0');
    return block;
}

void tap(BYTE key) {
    keybd_event(key, 0, 0, 0);
    keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
}

// A top-level window of the process `process_id` with the class `class_name` (and the title `title`, when
// given), once it exists.
HWND wait_for_window(DWORD process_id, HANDLE process, const wchar_t* class_name,
                     const wchar_t* title = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        for (HWND window = FindWindowExW(nullptr, nullptr, class_name, title); window != nullptr;
             window = FindWindowExW(nullptr, window, class_name, title)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == process_id)
                return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// velmora.exe started as a person would, with its data in `appdata`.
PROCESS_INFORMATION start_program(const std::filesystem::path& appdata) {
    const std::filesystem::path program = program_path();
    std::vector<wchar_t> environment = environment_with_appdata(appdata);
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process));
    return process;
}

// Chooses "Exit" in the tray's menu and returns the program's exit code once it has ended (nothing when it
// did not end).
std::optional<DWORD> exit_through_tray(const PROCESS_INFORMATION& process) {
    HWND tray = wait_for_window(process.dwProcessId, process.hProcess, NotifyIconTray::window_class);
    EXPECT_NE(tray, nullptr) << "the program showed no tray";
    if (tray != nullptr) {
        // A right click as the notification area reports it for the program's only icon (the first a tray
        // adds), then the last entry, "Exit", chosen from the keyboard. The tray's window exists before setup
        // adds the icon, and a click before that finds no icon: the click is repeated until the menu opens.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (FindWindowW(L"#32768", nullptr) == nullptr && std::chrono::steady_clock::now() < deadline) {
            PostMessageW(tray, NotifyIconTray::icon_message, MAKEWPARAM(20, 20),
                         MAKELPARAM(WM_CONTEXTMENU, 1));
            for (int wait = 0; wait < 50 && FindWindowW(L"#32768", nullptr) == nullptr; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(FindWindowW(L"#32768", nullptr), nullptr) << "the tray's menu did not open";
        tap(VK_END);
        tap(VK_RETURN);
    }

    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience.count() * 1000));
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 99);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (waited != WAIT_OBJECT_0)
        return std::nullopt;
    return exit_code;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop_available())
            GTEST_SKIP() << "no desktop to put windows on (Wine needs an X display, such as Xvfb's)";
        ASSERT_TRUE(std::filesystem::exists(program_path()))
            << program_path().string() << " is missing: build the whole Windows preset first";
    }
    TempDir appdata;
};

TEST_F(Program, RunsFromItsTrayAndExitEndsItWithZero) {
    // Started hidden, as from the autostart entry: no window is asked for.
    const std::filesystem::path folder = appdata.path() / "Velmora";
    std::filesystem::create_directories(folder);
    AppSettings settings;
    settings.run_minimized = true;
    std::ofstream(folder / "settings.json", std::ios::binary) << settings_file_text(settings);

    const PROCESS_INFORMATION process = start_program(appdata.path());
    const std::optional<DWORD> exit_code = exit_through_tray(process);
    ASSERT_TRUE(exit_code.has_value()) << "Exit did not end the program";
    EXPECT_EQ(*exit_code, 0u);
    // The program read its settings from the data folder APPDATA names, and wrote nothing else there.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::filesystem::path>{"settings.json"});
}

TEST_F(Program, WithoutTheRuntimeItSaysSoWhenItsWindowIsAskedForAndRunsOnFromItsTray) {
    const PROCESS_INFORMATION process = start_program(appdata.path());
    // The start asks for the window (settings' defaults): a message box in the program's language (Arabic by
    // default) says why none comes, and offers the runtime's download page.
    HWND notice = wait_for_window(process.dwProcessId, process.hProcess, L"#32770", L"فيلمورا");
    ASSERT_NE(notice, nullptr) << "no message box said the window cannot be shown";
    HWND main_window = wait_for_window(process.dwProcessId, process.hProcess, L"VelmoraMainWindow");
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(IsWindowVisible(main_window), FALSE) << "no window claims to be shown";
    PostMessageW(notice, WM_COMMAND, IDNO, 0);

    // A later start asks for the window again and is told the same, while the program runs on.
    const PROCESS_INFORMATION second = start_program(appdata.path());
    EXPECT_EQ(WaitForSingleObject(second.hProcess, static_cast<DWORD>(patience.count() * 1000)),
              WAIT_OBJECT_0);
    CloseHandle(second.hThread);
    CloseHandle(second.hProcess);
    notice = wait_for_window(process.dwProcessId, process.hProcess, L"#32770", L"فيلمورا");
    ASSERT_NE(notice, nullptr) << "the second start was not told";
    PostMessageW(notice, WM_COMMAND, IDNO, 0);
    EXPECT_EQ(IsWindowVisible(main_window), FALSE);

    const std::optional<DWORD> exit_code = exit_through_tray(process);
    ASSERT_TRUE(exit_code.has_value()) << "Exit did not end the program";
    EXPECT_EQ(*exit_code, 0u);
}

} // namespace
} // namespace velmora::testing
