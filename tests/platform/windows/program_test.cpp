// The Windows program itself (velmora.exe): it runs from its tray, and "Exit" chosen in the tray's menu ends
// it with code 0. Its files go to a data folder of the test's own through APPDATA.

#include "fakes/temp_dir.h"
#include "platform/windows/notify_icon_tray.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

// Long enough that only a fault makes a wait run out; no test depends on how fast anything is.
constexpr std::chrono::seconds patience{20};

bool desktop_available() {
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return false;
    DestroyWindow(window);
    return true;
}

// velmora.exe sits at the top of the build folder, three folders above this test program's own.
std::filesystem::path program_path() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length))
               .parent_path()
               .parent_path()
               .parent_path()
               .parent_path() /
           L"velmora.exe";
}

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

// The tray's window of the process `process_id`, once it exists.
HWND wait_for_tray_window(DWORD process_id, HANDLE process) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        for (HWND window = FindWindowExW(nullptr, nullptr, NotifyIconTray::window_class, nullptr);
             window != nullptr;
             window = FindWindowExW(nullptr, window, NotifyIconTray::window_class, nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == process_id)
                return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

void tap(BYTE key) {
    keybd_event(key, 0, 0, 0);
    keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
}

TEST(Program, RunsFromItsTrayAndExitEndsItWithZero) {
    if (!desktop_available())
        GTEST_SKIP() << "no desktop to put windows on (Wine needs an X display, such as Xvfb's)";
    const std::filesystem::path program = program_path();
    ASSERT_TRUE(std::filesystem::exists(program))
        << program.string() << " is missing: build the whole Windows preset first";
    TempDir appdata;

    std::vector<wchar_t> environment = environment_with_appdata(appdata.path());
    std::wstring command_line = L"\"" + program.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process));

    HWND tray = wait_for_tray_window(process.dwProcessId, process.hProcess);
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

    ASSERT_EQ(waited, WAIT_OBJECT_0) << "Exit did not end the program";
    EXPECT_EQ(exit_code, 0u);
    // The program looked for its settings in the data folder APPDATA names, and wrote nothing there.
    EXPECT_TRUE(std::filesystem::is_directory(appdata.path() / "Velmora"));
    EXPECT_TRUE(std::filesystem::is_empty(appdata.path() / "Velmora"));
}

} // namespace
} // namespace velmora::testing
