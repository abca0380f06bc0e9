#include "platform/linux/proc_process_watch.h"

#include "core/atomic_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora {

namespace {

// The session's own helpers, which no one waits for: the names as the kernel keeps them, whole or as a start.
// The web views' processes (this program's own among them) and their sandbox are helpers too.
constexpr std::array<std::string_view, 20> k_helper_names{
    "systemd",       "(sd-pam)",   "dbus-daemon",   "dbus-broker",   "pipewire",
    "wireplumber",   "pulseaudio", "gnome-keyring", "at-spi",        "xdg-",
    "gvfs",          "gsd-",       "ibus-",         "dconf-service", "evolution-",
    "tracker-miner", "Xwayland",   "kded",          "WebKit",        "bwrap",
};

std::optional<std::string> read_file(const std::filesystem::path& path) {
    // The files of /proc are small (a few hundred bytes); a command line is at most a page or so more.
    return read_whole_file(path, 1024 * 1024);
}

// Field 22 of /proc/<pid>/stat, "starttime". The second field, the short name in parentheses, may itself
// hold spaces and parentheses: the fields after it are counted from the last ')'.
std::optional<std::uint64_t> start_time(const std::filesystem::path& process) {
    std::optional<std::string> stat = read_file(process / "stat");
    if (!stat)
        return std::nullopt;
    const std::size_t close = stat->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(close + 1));
    std::string field;
    // After ')' come the state (field 3) and the others up to starttime (field 22).
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field))
            return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(field, &used);
        if (used != field.size())
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::uint32_t> pid_of(const std::string& name) {
    if (name.empty() || name.size() > 10 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long value = std::stoul(name);
    if (value == 0 || value > 0xffffffffUL)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool is_helper(std::string_view name) {
    return std::any_of(k_helper_names.begin(), k_helper_names.end(),
                       [name](std::string_view helper) { return name.starts_with(helper); });
}

std::string trimmed_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// What /proc says about one process: nothing when it is gone or unreadable. `owner` is the uid that owns
// its folder (its effective user).
struct ProcessEntry {
    RunningProgram program;
    uid_t owner = 0;
    bool has_command_line = false;
    std::string short_name;
};

std::optional<ProcessEntry> read_entry(const std::filesystem::path& proc, std::uint32_t pid) {
    const std::filesystem::path folder = proc / std::to_string(pid);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::nullopt;
    std::optional<std::uint64_t> started = start_time(folder);
    if (!started)
        return std::nullopt;
    ProcessEntry entry;
    entry.owner = info.st_uid;
    entry.program.identity = {pid, *started};
    entry.short_name = trimmed_line(read_file(folder / "comm").value_or(""));
    const std::string command_line = read_file(folder / "cmdline").value_or("");
    entry.has_command_line = !command_line.empty();
    // The first argument's file name when it is a path ("/usr/bin/ffmpeg", "./render.sh"); one that its
    // program rewrote ("sshd: someone@pts/0") is kept whole.
    std::string first = command_line.substr(0, command_line.find('\0'));
    if (const std::size_t slash = first.rfind('/');
        slash != std::string::npos && (first.starts_with('/') || first.starts_with('.')))
        first = first.substr(slash + 1);
    entry.program.name = first.empty() ? entry.short_name : first;
    return entry;
}

class PidfdProcess final : public WatchedProcess {
public:
    explicit PidfdProcess(int descriptor) : m_descriptor(descriptor) {}
    ~PidfdProcess() override { ::close(m_descriptor); }
    PidfdProcess(const PidfdProcess&) = delete;
    PidfdProcess& operator=(const PidfdProcess&) = delete;

    bool ended() override {
        pollfd watched{m_descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, 0);
        return ready > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }

private:
    int m_descriptor;
};

// Without pidfds: the process has ended once /proc no longer shows it with its start time.
class ProcEntryProcess final : public WatchedProcess {
public:
    ProcEntryProcess(std::filesystem::path proc, ProcessIdentity identity)
        : m_proc(std::move(proc)), m_identity(identity) {}

    bool ended() override {
        if (m_ended)
            return true;
        const std::filesystem::path folder = m_proc / std::to_string(m_identity.pid);
        const std::optional<std::uint64_t> started = start_time(folder);
        // A zombie has ended too: its state, the field after the name, is 'Z'.
        const std::string stat = read_file(folder / "stat").value_or("");
        const std::size_t close = stat.rfind(')');
        const bool zombie = close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
        m_ended = !started || *started != m_identity.start_time || zombie;
        return m_ended;
    }

private:
    std::filesystem::path m_proc;
    ProcessIdentity m_identity;
    bool m_ended = false;
};

ProcessRefusal refusal(ProcessRefusal::Reason reason, std::uint32_t pid, std::string name = {},
                       std::string detail = {}) {
    return ProcessRefusal{reason, pid, std::move(name), std::move(detail)};
}

} // namespace

ProcProcessWatch::ProcProcessWatch(std::filesystem::path proc) : m_proc(std::move(proc)) {}

std::vector<RunningProgram> ProcProcessWatch::list_programs() {
    std::vector<RunningProgram> programs;
    const uid_t user = ::getuid();
    const auto self = static_cast<std::uint32_t>(::getpid());
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator(m_proc, error)) {
        const std::optional<std::uint32_t> pid = pid_of(folder.path().filename().string());
        if (!pid || *pid == self)
            continue;
        std::optional<ProcessEntry> entry = read_entry(m_proc, *pid);
        if (!entry || entry->owner != user || !entry->has_command_line || is_helper(entry->short_name) ||
            is_helper(entry->program.name))
            continue;
        programs.push_back(std::move(entry->program));
    }
    std::sort(programs.begin(), programs.end(), [](const RunningProgram& a, const RunningProgram& b) {
        return a.name != b.name ? a.name < b.name : a.identity.pid < b.identity.pid;
    });
    return programs;
}

ProcessResult<RunningProgram> ProcProcessWatch::find_program(std::uint32_t pid) {
    using Reason = ProcessRefusal::Reason;
    if (pid == static_cast<std::uint32_t>(::getpid()))
        return refusal(Reason::this_program, pid);
    std::optional<ProcessEntry> entry = read_entry(m_proc, pid);
    if (!entry)
        return refusal(Reason::not_running, pid);
    if (entry->owner != ::getuid())
        return refusal(Reason::other_user, pid, entry->program.name);
    if (!entry->has_command_line)
        return refusal(Reason::system_process, pid, entry->short_name);
    return entry->program;
}

ProcessResult<std::unique_ptr<WatchedProcess>> ProcProcessWatch::watch(const ProcessIdentity& identity) {
    const auto pid = static_cast<pid_t>(identity.pid);
    const long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
    const int open_error = descriptor < 0 ? errno : 0;
    // Checked after the pidfd is taken: the pidfd then refers to the process that has this start time.
    const std::optional<std::uint64_t> started = start_time(m_proc / std::to_string(identity.pid));
    if (!started || *started != identity.start_time) {
        if (descriptor >= 0)
            ::close(static_cast<int>(descriptor));
        return refusal(ProcessRefusal::Reason::not_running, identity.pid);
    }
    if (descriptor >= 0)
        return std::unique_ptr<WatchedProcess>(std::make_unique<PidfdProcess>(static_cast<int>(descriptor)));
    if (open_error == ENOSYS)
        return std::unique_ptr<WatchedProcess>(std::make_unique<ProcEntryProcess>(m_proc, identity));
    return refusal(ProcessRefusal::Reason::cannot_watch, identity.pid, {}, std::strerror(open_error));
}

} // namespace velmora
