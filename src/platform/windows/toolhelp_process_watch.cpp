#include "platform/windows/toolhelp_process_watch.h"

#include "core/windows/system_error.h"
#include "platform/windows/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <windows.h>

// CreateToolhelp32Snapshot. tlhelp32.h needs the types of windows.h, so it comes after it.
#include <tlhelp32.h>

namespace velmora {

namespace {

// The system's and the session's own processes, which no one waits for, by executable name (any case).
constexpr std::array<std::wstring_view, 30> k_helper_names{
    L"svchost.exe",
    L"conhost.exe",
    L"dllhost.exe",
    L"RuntimeBroker.exe",
    L"sihost.exe",
    L"taskhostw.exe",
    L"ctfmon.exe",
    L"explorer.exe",
    L"SearchHost.exe",
    L"StartMenuExperienceHost.exe",
    L"ShellExperienceHost.exe",
    L"TextInputHost.exe",
    L"smartscreen.exe",
    L"SecurityHealthSystray.exe",
    L"backgroundTaskHost.exe",
    L"msedgewebview2.exe",
    L"dwm.exe",
    L"fontdrvhost.exe",
    L"csrss.exe",
    L"winlogon.exe",
    L"services.exe",
    L"lsass.exe",
    L"smss.exe",
    L"wininit.exe",
    L"audiodg.exe",
    L"winedevice.exe",
    L"plugplay.exe",
    L"rpcss.exe",
    L"tabtip.exe",
    L"UserOOBEBroker.exe",
};

// Compares whole names without regard to case or locale, so "SVCHOST.EXE" matches but "svchost"
// does not.
bool is_helper(std::wstring_view name) {
    return std::any_of(k_helper_names.begin(), k_helper_names.end(), [name](std::wstring_view helper) {
        return CompareStringOrdinal(name.data(), static_cast<int>(name.size()), helper.data(),
                                    static_cast<int>(helper.size()), TRUE) == CSTR_EQUAL;
    });
}

// Sole owner of a kernel handle. CreateToolhelp32Snapshot fails with INVALID_HANDLE_VALUE and
// OpenProcess with null; both are stored as null, so one bool test covers them. The pseudo-handle
// of GetCurrentProcess has the value of INVALID_HANDLE_VALUE, so it is passed on raw and not
// wrapped in this class.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (m_handle != nullptr)
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, nullptr); }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    HANDLE m_handle;
};

// Returns the raw TOKEN_USER block, or nothing on failure. Its Sid pointer points into the same
// block, so the vector may be moved but not copied: a copy's pointer would still lead into the
// first buffer.
std::vector<BYTE> token_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    Handle owned(token);
    DWORD size = 0;
    // This call has no buffer and is expected to fail; it only fills in the size needed, which
    // stays 0 if even that cannot be told.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        return {};
    return user;
}

// A user that could not be read arrives as an empty vector and matches no one, not even another
// empty one, so unknown owners are refused.
bool same_user(std::vector<BYTE>& a, std::vector<BYTE>& b) {
    return !a.empty() && !b.empty() &&
           EqualSid(reinterpret_cast<TOKEN_USER*>(a.data())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(b.data())->User.Sid);
}

// Joins the two halves of the FILETIME into one count of 100-nanosecond ticks: high 1 and low 5
// give 4294967296 + 5 = 4294967301. The value is compared for equality, so it is kept unrounded.
std::optional<std::uint64_t> creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return std::nullopt;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::wstring image_name(HANDLE process) {
    std::wstring path(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the path's length without the null, which
    // the resize below relies on.
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return {};
    path.resize(size);
    // "C:\Tools\app.exe" has its last separator at index 8, so the name starts at index 9:
    // "app.exe".
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The timeout of 0 makes this a question rather than a wait. Any answer but WAIT_OBJECT_0, a
// failed wait included, counts as not ended.
bool has_ended(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// The first visible, unowned top-level window with a title of each process.
std::map<DWORD, std::wstring> window_titles() {
    std::map<DWORD, std::wstring> titles;
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            if (!IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr)
                return TRUE;
            // Room for 511 characters and the null; a longer title is cut.
            wchar_t title[512];
            const int length = GetWindowTextW(window, title, 512);
            if (length <= 0)
                return TRUE;
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // emplace leaves an existing entry alone, so the first window found for a process
            // keeps its place. The map lives on the caller's stack, which is fine because
            // EnumWindows returns only after the last callback.
            reinterpret_cast<std::map<DWORD, std::wstring>*>(found)->emplace(
                process, std::wstring(title, static_cast<std::size_t>(length)));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&titles));
    return titles;
}

ProcessRefusal refusal(ProcessRefusal::Reason reason, std::uint32_t pid, std::string name = {},
                       std::string detail = {}) {
    return ProcessRefusal{reason, pid, std::move(name), std::move(detail)};
}

// Owns the handle for as long as the watch lasts. While it is open Windows does not give the
// process id to another process.
class HandleProcess final : public WatchedProcess {
public:
    explicit HandleProcess(HANDLE process) : m_process(process) {}
    bool ended() override { return has_ended(m_process.get()); }

private:
    Handle m_process;
};

} // namespace

// An empty list also stands for a snapshot that could not be taken.
std::vector<RunningProgram> ToolhelpProcessWatch::list_programs() {
    std::vector<RunningProgram> programs;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return programs;
    std::vector<BYTE> own = token_user(GetCurrentProcess());
    DWORD own_session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &own_session);
    const std::map<DWORD, std::wstring> titles = window_titles();

    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        const DWORD pid = entry.th32ProcessID;
        DWORD session = 0;
        // These checks need no process handle, so most foreign entries are dropped before
        // OpenProcess. Id 0 is the idle process, which cannot be opened.
        if (pid == 0 || pid == GetCurrentProcessId() || is_helper(entry.szExeFile) ||
            !ProcessIdToSessionId(pid, &session) || session != own_session)
            continue;
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process)
            continue;
        std::vector<BYTE> user = token_user(process.get());
        const std::optional<std::uint64_t> started = creation_time(process.get());
        if (!same_user(own, user) || !started || has_ended(process.get()))
            continue;
        RunningProgram program;
        program.identity = {pid, *started};
        program.name = narrow(entry.szExeFile);
        if (auto title = titles.find(pid); title != titles.end())
            program.title = narrow(title->second);
        programs.push_back(std::move(program));
    }
    // Names compare byte by byte, so "Zed.exe" comes before "app.exe"; two of "app.exe" with ids
    // 40 and 7 come out as 7, then 40.
    std::sort(programs.begin(), programs.end(), [](const RunningProgram& a, const RunningProgram& b) {
        return a.name != b.name ? a.name < b.name : a.identity.pid < b.identity.pid;
    });
    return programs;
}

ProcessResult<RunningProgram> ToolhelpProcessWatch::find_program(std::uint32_t pid) {
    using Reason = ProcessRefusal::Reason;
    if (pid == GetCurrentProcessId())
        return refusal(Reason::this_program, pid);
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
    if (!process) {
        const DWORD code = GetLastError();
        // Windows does not say which of the two it is: both keep a user's program from opening it.
        if (code == ERROR_ACCESS_DENIED)
            return refusal(Reason::other_user, pid);
        return refusal(Reason::not_running, pid);
    }
    const std::optional<std::uint64_t> started = creation_time(process.get());
    if (!started || has_ended(process.get()))
        return refusal(Reason::not_running, pid);
    std::vector<BYTE> own = token_user(GetCurrentProcess());
    std::vector<BYTE> user = token_user(process.get());
    const std::string name = narrow(image_name(process.get()));
    if (!same_user(own, user))
        return refusal(Reason::other_user, pid, name);
    RunningProgram program;
    program.identity = {pid, *started};
    program.name = name;
    const std::map<DWORD, std::wstring> titles = window_titles();
    if (auto title = titles.find(pid); title != titles.end())
        program.title = narrow(title->second);
    return program;
}

ProcessResult<std::unique_ptr<WatchedProcess>> ToolhelpProcessWatch::watch(const ProcessIdentity& identity) {
    using Reason = ProcessRefusal::Reason;
    Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, identity.pid));
    if (!process) {
        const DWORD code = GetLastError();
        if (code == ERROR_INVALID_PARAMETER)
            return refusal(Reason::not_running, identity.pid);
        return refusal(Reason::cannot_watch, identity.pid, {}, system_error_text(code));
    }
    // Checked after the handle is taken: the handle then refers to the process with this creation time.
    const std::optional<std::uint64_t> started = creation_time(process.get());
    if (!started || *started != identity.start_time || has_ended(process.get()))
        return refusal(Reason::not_running, identity.pid);
    return std::unique_ptr<WatchedProcess>(std::make_unique<HandleProcess>(process.release()));
}

} // namespace velmora
