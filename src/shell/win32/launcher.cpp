/*
 * Carries out the launches that finish without becoming the program, each printing through a
 * ParentConsole and returning an exit code. The hand-over repeats one request over the launch
 * channel until it is answered, fails or runs out of time, and may start a background process on
 * the way. The installer's calls work directly on the stores, the scheduler and the shortcut file,
 * without asking a running program.
 */
#include "shell/win32/launcher.h"

#include "core/windows/system_error.h"
#include "platform/windows/appdata_location.h"
#include "platform/windows/launch_channel.h"
#include "platform/windows/parent_console.h"
#include "platform/windows/process_runner.h"
#include "platform/windows/run_key_registry.h"
#include "platform/windows/shortcut_file.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/system_clock.h"
#include "platform/windows/wide_text.h"
#include "settings/settings_store.h"
#include "settings/windows_autostart.h"
#include "shell/launch_messages.h"
#include "shell/system_entries.h"
#include "shell/win32/application_id.h"
#include "tasks/scheduler/schtasks_scheduler.h"
#include "tasks/task_store.h"

#include <chrono>
#include <filesystem>
#include <objbase.h>
#include <shellapi.h>
#include <thread>

namespace velmora {

namespace {

// How long a launch waits for a program that is starting (its own or another's) to listen, and for a
// program asked to end to be gone.
constexpr auto k_start_patience = std::chrono::seconds(20);
// How long the running program may take to answer.
constexpr auto k_answer_patience = std::chrono::seconds(30);
// The pause between two tries, so that waiting for a program to listen does not keep a processor
// busy.
constexpr auto k_poll = std::chrono::milliseconds(50);

// GetModuleFileNameW cuts a path that does not fit and returns the buffer's full size, so only a
// smaller length means a whole path. The buffer doubles until then: 260, 520, 1040 characters. A
// failed call returns 0 and gives an empty path.
std::filesystem::path own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The program in its tray, as a process of its own: no console, no handle of this launch's, its own process
// group, so that it runs on when this launch and its console end.
HANDLE start_in_background() {
    const std::wstring program = own_path().wstring();
    // The quotes keep a program path with spaces together as one argument. The string is not const
    // because CreateProcessW may write into its command line buffer.
    std::wstring command = L"\"" + program + L"\" --background";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, nullptr, nullptr, &startup, &process))
        return nullptr;
    // Only the process handle is needed. It passes to the caller, who must close it; closing it
    // does not end the process.
    CloseHandle(process.hThread);
    return process.hProcess;
}

// A zero timeout asks without waiting. A null handle, meaning nothing was started, counts as not
// ended.
bool ended(HANDLE process) {
    return process != nullptr && WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// Waits for the process `id` to end; true when it has (or cannot be found any more).
bool wait_for_end(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    // OpenProcess fails with ERROR_INVALID_PARAMETER when no process has this id. Any other
    // failure, such as denied access, leaves open whether it still runs, so it does not count as
    // ended.
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(k_start_patience).count();
    const bool gone = WaitForSingleObject(process, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

int refused(ParentConsole& console, const std::string& reason) {
    console.err("velmora: " + reason + "\n");
    return k_exit_refused;
}

} // namespace

std::vector<std::string> process_arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** parts = CommandLineToArgvW(GetCommandLineW(), &count);
    // Starts at 1 to skip the program's name. If the split fails, parts is null and the list stays
    // empty.
    for (int i = 1; parts != nullptr && i < count; ++i)
        arguments.push_back(narrow(parts[i]));
    if (parts != nullptr)
        LocalFree(parts);
    return arguments;
}

// Each round sends the request first and looks at the single-instance lock only when nobody
// listened. A send error, an answer, a refusal to start or a passed deadline ends the loop; every
// exit goes through the break, so the handle of a started process is closed once at the end.
int hand_over_launch(const std::vector<std::string>& arguments, const CommandLineRequest& request,
                     bool exit) {
    ParentConsole console;
    const std::wstring channel = launch_channel_name(k_application_id);
    const std::string message = encode_launch_request(arguments);
    HANDLE started = nullptr;
    auto deadline = std::chrono::steady_clock::now() + k_start_patience;
    int status = k_exit_refused;
    for (;;) {
        // Three outcomes: an error ends the launch, a reply holds the answer, and an empty
        // optional means that nobody listens, which leads to another try.
        Result<std::optional<LaunchChannelReply>> sent =
            send_launch_request(channel, message, k_launch_message_limit, k_answer_patience);
        if (!sent) {
            status = refused(console, sent.error());
            break;
        }
        if (*sent) {
            Result<CommandLineAnswer> answer = decode_launch_answer((*sent)->answer);
            if (!answer) {
                status = refused(console, answer.error());
                break;
            }
            console.out(answer->out);
            console.err(answer->err);
            status = answer->exit_status;
            // The answer arrives while the program is still ending, so a launch with `exit` waits
            // for the answering process itself. A program that outlasts the wait turns success
            // into a refusal.
            if (exit && status == k_exit_ok && !wait_for_end((*sent)->server_process))
                status = refused(console, "Velmora did not end");
            break;
        }
        // Nobody listens: no program runs, or one is starting and does not listen yet.
        const bool running = SingleInstance::held(k_application_id);
        // A null `started` limits this launch to one start. While the lock is held, nothing is
        // started and the loop only asks again.
        if (!running && started == nullptr) {
            if (exit || without_program(request) != WithoutProgram::start_in_background) {
                console.err(std::string(k_not_running_text) + "\n");
                status = k_exit_not_running;
                break;
            }
            started = start_in_background();
            if (started == nullptr) {
                status = refused(console, "Velmora cannot be started: " + system_error_text(GetLastError()));
                break;
            }
            // The new process gets the full patience, whatever was spent waiting for another one:
            // if an earlier program held the lock for 15 seconds and then went, this one still has
            // 20.
            deadline = std::chrono::steady_clock::now() + k_start_patience;
        } else if (!running && ended(started)) {
            // Reached only while no instance holds the lock. If the started process ended because
            // another launch's program came first, the lock is held and the loop goes on asking
            // that program.
            status = refused(console, "Velmora ended before it answered");
            break;
        }
        // Checked after a try, so at least one request is sent. It limits the polling, not a send
        // in progress, which has its own patience for the answer.
        if (std::chrono::steady_clock::now() > deadline) {
            status = refused(console, started != nullptr ? "Velmora started but does not answer"
                                                         : "the running Velmora does not answer");
            break;
        }
        std::this_thread::sleep_for(k_poll);
    }
    if (started != nullptr)
        CloseHandle(started);
    return status;
}

int unregister_from_system() {
    ParentConsole console;
    // The objects below are built from those above them, so the order of these declarations
    // matters.
    AppDataLocation data = AppDataLocation::from_environment();
    Win32RunKeyRegistry registry;
    WindowsRunKeyAutostart autostart(registry);
    SettingsStore settings(data, autostart);
    Win32ProcessRunner processes;
    SystemClock clock;
    SystemTimeZone zone;
    SchtasksScheduler scheduler(processes, settings, clock, zone);
    TaskStore tasks(data, scheduler, 1);
    const CommandLineAnswer answer = remove_system_entries(scheduler, autostart, tasks);
    console.out(answer.out);
    console.err(answer.err);
    return answer.exit_status;
}

int create_program_shortcut(const std::string& path) {
    ParentConsole console;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com))
        return refused(console, "the shortcut cannot be made: COM cannot be started");
    const Status written = write_shortcut_file(
        std::filesystem::path(widen(path)),
        ShortcutFile{own_path(), L"Shutdown, restart and sleep timer", std::wstring(k_application_id)});
    // Comes before the result is checked, so that a failed write also balances the successful
    // CoInitializeEx.
    CoUninitialize();
    if (!written)
        return refused(console, written.error());
    return k_exit_ok;
}

int usage_error(const std::string& reason) {
    ParentConsole console;
    console.err("velmora: " + reason + "\nTry 'velmora --help' for the options.\n");
    return k_exit_usage;
}

int print_text(const std::string& text) {
    ParentConsole console;
    console.out(text);
    return k_exit_ok;
}

} // namespace velmora
