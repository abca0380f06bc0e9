// The installer and the uninstaller as a user runs them silently (/S), in the test stage's own Wine prefix:
// what they put where, the program they install, an installation over a running program, and a removal that
// leaves nothing but the user's own files (and those too when asked). The program's Task Scheduler entries
// go through the recording stand-in schtasks.exe, put beside the installed program. The portable archive is
// read back as well.

#include "built_program.h"
#include "desktop.h"
#include "fakes/temp_dir.h"
#include "platform/windows/process_runner.h"
#include "platform/windows/shortcut_file.h"
#include "platform/windows/single_instance.h"
#include "process_test_support.h"
#include "settings/app_settings.h"
#include "shell/win32/application_id.h"
#include "tasks/scheduled_task.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <objbase.h>
#include <optional>
#include <shlobj.h>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

// Bounds every wait made through eventually(). The steady clock measures it, so a change of the
// system time cannot stretch or cut it.
constexpr std::chrono::seconds patience{30};
const wchar_t* const uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// KF_FLAG_CREATE makes the folder when the profile does not have it yet, as in a fresh Wine
// prefix. An empty path comes back when the call fails.
std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)))
        folder = path;
    // Freed on both outcomes, as SHGetKnownFolderPath asks of its caller; freeing null does
    // nothing.
    CoTaskMemFree(path);
    return folder;
}

// Gives nothing when the key or the value is missing, when it is not a plain REG_SZ, or when it
// does not fit in 1024 characters with its terminator. RegGetValueW always terminates the text it
// returns, so the buffer can be read as a C string.
std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t value[1024];
    DWORD size = sizeof value;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

std::optional<DWORD> registry_number(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(root, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Asks first and sleeps afterwards, so a condition that already holds costs no delay. The deadline
// is looked at only between two checks: a check that starts a process can itself run past it.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Goes by the application id, not by a path, so it also notices a copy started from somewhere
// other than the installed folder.
bool program_running() {
    return SingleInstance::held(k_application_id);
}

// Installs for real into the current user's profile, so the paths set up here are the places the
// installer itself must choose. TearDown ends the program and clears the user's files; taking the
// installation away is left to the test body.
class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop_available())
            GTEST_SKIP() << "no desktop to put windows on (Wine needs an X display, such as Xvfb's)";
        ASSERT_TRUE(std::filesystem::exists(installer_path())) << installer_path().string() << " is missing";
        // Checked before anything is installed, because an installation ends the program it finds
        // running and the checks below count on starting without one.
        ASSERT_FALSE(program_running()) << "a Velmora of another test still runs";
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_installed = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Velmora";
        m_shortcut = known_folder(FOLDERID_Programs) / L"Velmora.lnk";
        m_data = known_folder(FOLDERID_RoamingAppData) / L"Velmora";
    }

    void TearDown() override {
        // The program is asked to end before its data folder is deleted, so that it does not hold
        // or rewrite files there. The result is dropped, since cleaning up goes on either way.
        if (program_running())
            static_cast<void>(m_processes.run(utf8_path(m_installed / L"velmora.exe"), {"--exit"}));
        std::error_code ignored;
        // The error code form keeps a missing or locked folder from throwing out of TearDown.
        std::filesystem::remove_all(m_data, ignored);
        CoUninitialize();
    }

    // A program that cannot be started is recorded as a failure and reported as exit code -1 with
    // empty output, so callers need no second error path. ASSERT cannot be used here, since it
    // needs a function that returns void.
    ProcessOutput run(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        Result<ProcessOutput> ran = m_processes.run(utf8_path(program), arguments);
        EXPECT_TRUE(ran) << (ran ? "" : ran.error());
        return ran ? *ran : ProcessOutput{-1, {}, {}};
    }

    // A failed ASSERT leaves only this method, not the test that called it. Callers therefore wrap
    // it, like uninstall(), in ASSERT_NO_FATAL_FAILURE.
    void install() {
        const ProcessOutput installed = run(installer_path(), {"/S"});
        ASSERT_EQ(installed.exit_code, 0) << installed.standard_error;
    }

    // The uninstaller copies itself away and returns at once; it is done when its entry is gone.
    void uninstall(const std::vector<std::string>& options) {
        const ProcessOutput started = run(m_installed / L"uninstall.exe", options);
        ASSERT_EQ(started.exit_code, 0) << started.standard_error;
        ASSERT_TRUE(eventually([] {
            return !registry_text(HKEY_CURRENT_USER, uninstall_key, L"DisplayName");
        })) << "the uninstaller did not finish";
        // The registry entry and the file go at different moments, so both are awaited before a
        // caller looks at what is left in the folder.
        ASSERT_TRUE(eventually([this] { return !std::filesystem::exists(m_installed / L"uninstall.exe"); }));
    }

    // Each call starts a second, short-lived process that asks the running program, so the text is
    // that program's answer.
    std::string velmora_status() { return run(m_installed / L"velmora.exe", {"--status"}).standard_output; }

    Win32ProcessRunner m_processes;
    std::filesystem::path m_installed;
    std::filesystem::path m_shortcut;
    std::filesystem::path m_data;
};

// One long test, because each stage starts from the state the last one left: first installation,
// installation over a running program, removal that keeps the user's files, then a fresh
// installation and a removal that takes them too.
TEST_F(Installer, InstallsForTheUserUpgradesOverARunningProgramAndUninstallsLeavingOnlyTheUsersFiles) {
    // The user's files from an earlier installation.
    std::filesystem::create_directories(m_data);
    AppSettings settings;
    settings.language = "en";
    settings.run_minimized = true;
    settings.dry_run = true;
    std::ofstream(m_data / L"settings.json", std::ios::binary) << settings_file_text(settings);
    ScheduledTaskItem task;
    // This id comes back in the uninstaller's calls below, as the entry Velmora_Task_7.
    task.id = "7";
    task.title = "Night";
    task.target_time = "23:00";
    task.repeat = "daily";
    task.created_at = "2026-12-01T10:00:00";
    std::ofstream(m_data / L"tasks.json", std::ios::binary) << tasks_file_text({task});

    ASSERT_NO_FATAL_FAILURE(install());
    for (const wchar_t* file : {L"velmora.exe", L"WebView2Loader.dll", L"WebView2Loader.LICENSE.txt",
                                L"LICENSE.txt", L"THIRD-PARTY-NOTICES.txt", L"uninstall.exe"})
        EXPECT_TRUE(std::filesystem::exists(m_installed / file)) << std::filesystem::path(file).string();
    Result<ShortcutFile> shortcut = read_shortcut_file(m_shortcut);
    ASSERT_TRUE(shortcut) << shortcut.error();
    // Compares the files themselves, not the spelling of their paths, so a short name or another
    // letter case in the shortcut still passes.
    EXPECT_TRUE(std::filesystem::equivalent(shortcut->target, m_installed / L"velmora.exe"))
        << shortcut->target.string();
    // Wine's shell links keep no property store in the file they save, so only Windows reads the id back.
    if (!running_under_wine()) {
        EXPECT_EQ(shortcut->application_id, std::wstring(k_application_id));
    }

    // The quotes keep a profile path with a space in it from being split when the command is run.
    const std::wstring uninstaller = L"\"" + (m_installed / L"uninstall.exe").wstring() + L"\"";
    // These compare an optional with a text, so a missing value shows up as a mismatch and needs
    // no check of its own.
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"DisplayName"), L"Velmora");
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"DisplayVersion"), VELMORA_VERSION_WIDE);
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"Publisher"), L"The Velmora developers");
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"DisplayIcon"),
              (m_installed / L"velmora.exe").wstring() + L",0");
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"InstallLocation"), m_installed.wstring());
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"UninstallString"), uninstaller);
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, uninstall_key, L"QuietUninstallString"), uninstaller + L" /S");
    // Only a lower bound, as the exact size changes with every build; a missing value counts as 0
    // and fails.
    EXPECT_GT(registry_number(HKEY_CURRENT_USER, uninstall_key, L"EstimatedSize").value_or(0), 1000u)
        << "the size in KiB";

    // The installed program answers a terminal.
    const ProcessOutput version = run(m_installed / L"velmora.exe", {"--version"});
    EXPECT_EQ(version.standard_output, "Velmora " VELMORA_VERSION "\n");
    // No program has been started yet, so the status query finds none to ask, and 3 is the exit
    // code expected for that.
    EXPECT_EQ(run(m_installed / L"velmora.exe", {"--status"}).exit_code, 3);

    // Installing again over a running program ends it, keeps the user's files as they are and starts the
    // new one.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION first{};
    // CreateProcessW may write into its command line, so it gets a buffer of the test's own and
    // not a literal.
    std::wstring command = L"\"" + (m_installed / L"velmora.exe").wstring() + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &first));
    CloseHandle(first.hThread);
    // An answer here shows that the first program is up before the installer runs over it.
    ASSERT_EQ(velmora_status(), "No active timer\n");
    // Read after the program has started, so whatever it rewrote on its first run is already
    // included. The later comparisons are with these bytes, not with the texts written at the top.
    const std::optional<std::string> settings_before = read_whole(m_data / L"settings.json");
    const std::optional<std::string> tasks_before = read_whole(m_data / L"tasks.json");
    ASSERT_TRUE(settings_before && tasks_before);

    ASSERT_NO_FATAL_FAILURE(install());
    // A timeout of zero only asks: the old program must have ended by the time the installer
    // returned.
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the old one runs on";
    // Stays 99 if the exit code cannot be read, so that failure does not pass for a normal end
    // with 0.
    DWORD first_exit = 99;
    GetExitCodeProcess(first.hProcess, &first_exit);
    EXPECT_EQ(first_exit, 0u) << "it ended as the tray's Exit ends it";
    CloseHandle(first.hProcess);
    EXPECT_EQ(read_whole(m_data / L"settings.json"), settings_before);
    EXPECT_EQ(read_whole(m_data / L"tasks.json"), tasks_before);
    EXPECT_TRUE(eventually([this] { return velmora_status() == "No active timer\n"; }))
        << "the new program was not started";

    // The uninstaller ends the program and takes its entries out of the system through the program's own
    // code: the stand-in lists one entry that no task owns any more.
    const std::filesystem::path standin = m_installed / L"schtasks.exe";
    // It is also the one file in the folder that the installer did not put there, which makes it
    // the proof below that the uninstaller removes its own files and no others.
    std::filesystem::copy_file(test_program_folder() / L"schtasks.exe", standin);
    TempDir log_folder;
    const std::filesystem::path log = log_folder.path() / "schtasks.log";
    EnvironmentOverride log_variable(L"VELMORA_STANDIN_LOG", log.wstring());
    // Listed with the leading backslash of the scheduler's root folder; the deletion expected
    // below names the same entry without it.
    EnvironmentOverride listing(L"VELMORA_STANDIN_STDOUT",
                                L"\"\\Velmora_Task_orphan\",\"N/A\",\"Ready\"\r\n");
    // From here on this name hides the fixture's run() in the test body; install() and uninstall()
    // still reach it.
    HKEY run = nullptr;
    // Opens the key when it exists and creates it when it does not, as may be the case in a new
    // prefix.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run, nullptr),
        ERROR_SUCCESS);
    const std::wstring autostart = command + L" --minimized";
    // The size is in bytes and includes the terminating null, hence one more character times the
    // size of wchar_t.
    RegSetValueExW(run, L"Velmora", 0, REG_SZ, reinterpret_cast<const BYTE*>(autostart.c_str()),
                   static_cast<DWORD>((autostart.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(run);

    ASSERT_NO_FATAL_FAILURE(uninstall({"/S"}));
    EXPECT_TRUE(eventually([] { return !program_running(); })) << "the program runs on";
    EXPECT_FALSE(registry_text(HKEY_CURRENT_USER, run_key, L"Velmora")) << "the start at sign-in stays";
    const std::string calls = read_whole(log).value_or("");
    for (const char* deleted : {R"(["schtasks","/delete","/tn","Velmora_Timer","/f"])",
                                R"(["schtasks","/delete","/tn","Velmora_Task_7","/f"])",
                                R"(["schtasks","/delete","/tn","Velmora_Task_orphan","/f"])"})
        EXPECT_NE(calls.find(deleted), std::string::npos) << deleted << " not in\n" << calls;
    EXPECT_FALSE(std::filesystem::exists(m_shortcut));
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_installed))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::filesystem::path>{L"schtasks.exe"}) << "only the test's stand-in stays";
    // Two steps up from Local\Programs\Velmora is Local, so the folder looked for is
    // Local\Velmora, beside Programs and not inside it.
    EXPECT_FALSE(std::filesystem::exists(m_installed.parent_path().parent_path() / L"Velmora"))
        << "the window engine's folder stays";
    EXPECT_EQ(read_whole(m_data / L"settings.json"), settings_before) << "the user's settings are kept";
    EXPECT_EQ(read_whole(m_data / L"tasks.json"), tasks_before) << "the user's tasks are kept";
    std::filesystem::remove(standin);
    std::filesystem::remove(m_installed);

    // Asked to, the uninstaller removes the user's files as well.
    ASSERT_NO_FATAL_FAILURE(install());
    ASSERT_NO_FATAL_FAILURE(uninstall({"/S", "/REMOVEDATA"}));
    EXPECT_FALSE(std::filesystem::exists(m_data));
    EXPECT_FALSE(std::filesystem::exists(m_installed));
}

// Looks for the names in the raw bytes and unpacks nothing, so it proves that the entries are
// there, not what they contain. The Velmora/ prefix keeps the program's LICENSE.txt from being
// found inside the loader's longer name.
TEST(PortableArchive, HoldsTheProgramTheLoaderAndTheLicenceTexts) {
    const std::optional<std::string> zip = read_whole(portable_zip_path());
    ASSERT_TRUE(zip) << portable_zip_path().string() << " is missing";
    // The names of a zip's entries are in its central directory as plain bytes.
    for (const char* entry :
         {"Velmora/velmora.exe", "Velmora/WebView2Loader.dll", "Velmora/WebView2Loader.LICENSE.txt",
          "Velmora/LICENSE.txt", "Velmora/THIRD-PARTY-NOTICES.txt"})
        EXPECT_NE(zip->find(entry), std::string::npos) << entry;
}

} // namespace
} // namespace velmora::testing
