#include "tasks/scheduler/schtasks_scheduler.h"

#include "platform/clock.h"
#include "platform/process_runner.h"
#include "settings/settings_store.h"

#include <chrono>
#include <optional>
#include <utility>

namespace velmora {

namespace {

constexpr const char* schtasks_program = "schtasks.exe";

constexpr std::string_view dry_run_command_line =
    "cmd.exe /c echo [Velmora Dry Run] Scheduled action simulated";
constexpr std::string_view powershell_prefix =
    "powershell.exe -NoProfile -NonInteractive -WindowStyle Hidden -Command";
constexpr std::string_view sleep_statement =
    "Add-Type -AssemblyName System.Windows.Forms; "
    "[System.Windows.Forms.Application]::SetSuspendState([System.Windows.Forms.PowerState]::Suspend, $false, "
    "$false)";
// The backslashes before the quotation marks around user32.dll are part of the line the entry runs.
constexpr std::string_view display_off_statement =
    R"((Add-Type '[DllImport(\"user32.dll\")]public static extern int SendMessage(int h,int m,int w,int l);')"
    R"( -Name W -Pas)::SendMessage(0xffff,0x0112,0xf170,2))";

// The tool's message when it wants the start date month first; compared with the output in lower case.
constexpr std::string_view month_first_hint = "mm/dd/yyyy";

std::string powershell_line(std::string_view statement) {
    std::string line(powershell_prefix);
    line += " \"";
    line += statement;
    line += '"';
    return line;
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool has_visible_text(std::string_view text) {
    return !trim(text).empty();
}

// The text the tool meant as its answer: standard error when it holds anything but whitespace, otherwise
// standard output, neither trimmed.
const std::string& output_text(const ProcessOutput& output) {
    return has_visible_text(output.standard_error) ? output.standard_error : output.standard_output;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Removes every `c` from both ends.
std::string_view strip(std::string_view text, char c) {
    while (!text.empty() && text.front() == c)
        text.remove_prefix(1);
    while (!text.empty() && text.back() == c)
        text.remove_suffix(1);
    return text;
}

std::string_view strip_leading(std::string_view text, char c) {
    while (!text.empty() && text.front() == c)
        text.remove_prefix(1);
    return text;
}

// Between `min_count` and `max_count` ASCII digits at `text[pos]`, advancing `pos`.
std::optional<unsigned> read_digits(std::string_view text, std::size_t& pos, std::size_t min_count,
                                    std::size_t max_count) {
    std::size_t count = 0;
    unsigned value = 0;
    while (count < max_count && pos + count < text.size() && text[pos + count] >= '0' &&
           text[pos + count] <= '9') {
        value = value * 10 + static_cast<unsigned>(text[pos + count] - '0');
        ++count;
    }
    if (count < min_count)
        return std::nullopt;
    pos += count;
    return value;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected)
        return false;
    ++pos;
    return true;
}

std::optional<CivilTime> make_date(unsigned year, unsigned month, unsigned day) {
    std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                                     std::chrono::day{day}};
    if (!date.ok())
        return std::nullopt;
    CivilTime civil;
    civil.year = static_cast<int>(year);
    civil.month = month;
    civil.day = day;
    return civil;
}

// "%Y-%m-%d": a four-digit year, a month and a day of one or two digits each, a real calendar date, nothing
// before or after.
std::optional<CivilTime> parse_ymd(std::string_view text) {
    std::size_t pos = 0;
    auto year = read_digits(text, pos, 4, 4);
    if (!year || !read_char(text, pos, '-'))
        return std::nullopt;
    auto month = read_digits(text, pos, 1, 2);
    if (!month || !read_char(text, pos, '-'))
        return std::nullopt;
    auto day = read_digits(text, pos, 1, 2);
    if (!day || pos != text.size())
        return std::nullopt;
    return make_date(*year, *month, *day);
}

// "%d/%m/%Y" by the same rules.
std::optional<CivilTime> parse_dmy(std::string_view text) {
    std::size_t pos = 0;
    auto day = read_digits(text, pos, 1, 2);
    if (!day || !read_char(text, pos, '/'))
        return std::nullopt;
    auto month = read_digits(text, pos, 1, 2);
    if (!month || !read_char(text, pos, '/'))
        return std::nullopt;
    auto year = read_digits(text, pos, 4, 4);
    if (!year || pos != text.size())
        return std::nullopt;
    return make_date(*year, *month, *day);
}

// "%H:%M" as seconds since midnight: hours 0-23 and minutes 0-59, one or two digits each.
std::optional<unsigned> parse_time_of_day(std::string_view text) {
    std::size_t pos = 0;
    auto hour = read_digits(text, pos, 1, 2);
    if (!hour || *hour > 23 || !read_char(text, pos, ':'))
        return std::nullopt;
    auto minute = read_digits(text, pos, 1, 2);
    if (!minute || *minute > 59 || pos != text.size())
        return std::nullopt;
    return *hour * 3600 + *minute * 60;
}

CivilTime following_day(const CivilTime& date) {
    std::chrono::year_month_day ymd{std::chrono::year{date.year}, std::chrono::month{date.month},
                                    std::chrono::day{date.day}};
    std::chrono::year_month_day next{std::chrono::sys_days{ymd} + std::chrono::days{1}};
    CivilTime civil;
    civil.year = static_cast<int>(next.year());
    civil.month = static_cast<unsigned>(next.month());
    civil.day = static_cast<unsigned>(next.day());
    return civil;
}

// The first day of a one-off entry, day first. A usable target_date decides it (a "%d/%m/%Y" text is passed
// on exactly as the user's file holds it, trimmed); otherwise the task's time of day decides between today
// and tomorrow, and a time that cannot be read counts as passed.
std::string first_date_day_first(const ScheduledTaskItem& task, const LocalDateTime& now) {
    if (task.target_date) {
        std::string_view date = trim(*task.target_date);
        if (std::optional<CivilTime> ymd = parse_ymd(date))
            return format_dmy(*ymd);
        if (parse_dmy(date))
            return std::string(date);
    }
    CivilTime today = civil_time(now);
    unsigned now_seconds = today.hour * 3600 + today.minute * 60 + today.second;
    std::optional<unsigned> target = parse_time_of_day(task.target_time);
    // Equal whole seconds mean the target is not later, whatever the fraction of the current second.
    if (target && *target > now_seconds)
        return format_dmy(today);
    return format_dmy(following_day(today));
}

// The date of the month-first retry: target_date when it is "%Y-%m-%d", otherwise today, even when the
// time of day has passed.
std::string retry_date_month_first(const ScheduledTaskItem& task, const LocalDateTime& now) {
    if (task.target_date) {
        if (std::optional<CivilTime> ymd = parse_ymd(trim(*task.target_date)))
            return format_mdy(*ymd);
    }
    return format_mdy(civil_time(now));
}

// The first whole local minute at or after `target`, with its date.
CivilTime timer_entry_minute(const LocalDateTime& target, const TimeZone& zone) {
    CivilTime wall = civil_time(to_local(target.instant, zone));
    if (wall.second == 0 && wall.nanosecond == 0)
        return wall;
    // Offsets are whole minutes, so the next local minute is the next minute of the instant; its wall time is
    // read again because the offset may change at that minute.
    Instant next =
        target.instant + std::chrono::seconds{60 - wall.second} - std::chrono::nanoseconds{wall.nanosecond};
    return civil_time(to_local(next, zone));
}

} // namespace

std::string scheduler_task_name(std::string_view id) {
    std::string name(scheduler_task_prefix);
    name += id;
    return name;
}

std::string scheduler_entry_name(std::string_view id_or_name) {
    if (id_or_name.starts_with(scheduler_name_prefix))
        return std::string(id_or_name);
    return scheduler_task_name(id_or_name);
}

std::string task_command_line(PowerAction action, bool forced_shutdown, bool dry_run) {
    if (dry_run)
        return std::string(dry_run_command_line);
    switch (action) {
    case PowerAction::shutdown:
        return forced_shutdown ? "shutdown.exe /s /f /t 0" : "shutdown.exe /s /t 0";
    case PowerAction::restart:
        return forced_shutdown ? "shutdown.exe /r /f /t 0" : "shutdown.exe /r /t 0";
    case PowerAction::sleep:
        return powershell_line(sleep_statement);
    case PowerAction::hibernate:
        return "shutdown.exe /h";
    case PowerAction::lock:
        return "rundll32.exe user32.dll,LockWorkStation";
    case PowerAction::sign_out:
        return "shutdown.exe /l";
    case PowerAction::turn_off_display:
        return powershell_line(display_off_statement);
    }
    return std::string(dry_run_command_line);
}

SchtasksScheduler::SchtasksScheduler(ProcessRunner& processes, const SettingsStore& settings,
                                     const Clock& clock, const TimeZone& zone)
    : m_processes(processes), m_settings(settings), m_clock(clock), m_zone(zone) {}

Result<ProcessOutput> SchtasksScheduler::run_tool(const std::vector<std::string>& arguments) {
    return m_processes.run(schtasks_program, arguments);
}

Result<std::string> SchtasksScheduler::register_scheduled_task(const ScheduledTaskItem& task) {
    std::string name = scheduler_task_name(task.id);
    AppSettings settings = m_settings.load_settings();
    std::vector<std::string> arguments{
        "/create", "/tn", name, "/tr",
        task_command_line(task.action, settings.forced_shutdown, settings.dry_run)};

    // The position of the "/sd" value, for the month-first retry; only a one-off entry has one.
    std::optional<std::size_t> date_index;
    if (task.repeat == "daily") {
        arguments.insert(arguments.end(), {"/sc", "daily", "/st", task.target_time, "/f"});
    } else if (task.repeat == "weekdays") {
        arguments.insert(arguments.end(),
                         {"/sc", "weekly", "/d", "MON,TUE,WED,THU,FRI", "/st", task.target_time, "/f"});
    } else {
        LocalDateTime now = local_now(m_clock, m_zone);
        arguments.insert(arguments.end(), {"/sc", "once", "/st", task.target_time, "/sd"});
        date_index = arguments.size();
        arguments.push_back(first_date_day_first(task, now));
        arguments.emplace_back("/f");
    }

    Result<ProcessOutput> created = run_tool(arguments);
    if (!created)
        return make_error("Failed to invoke schtasks.exe: " + created.error());
    if (created->exit_code != 0) {
        std::string first_output = output_text(*created);
        bool month_first_wanted = task.repeat == "once" && date_index &&
                                  ascii_lower(first_output).find(month_first_hint) != std::string::npos;
        if (!month_first_wanted)
            return make_error("Task registration failed: " + first_output);

        arguments[*date_index] = retry_date_month_first(task, local_now(m_clock, m_zone));
        Result<ProcessOutput> retried = run_tool(arguments);
        if (!retried)
            return make_error("Failed retry: " + retried.error());
        // The first attempt's output explains the failure better than the retry's, which only repeats the
        // date complaint in the other order.
        if (retried->exit_code != 0)
            return make_error("Task registration failed: " + first_output);
    }

    // A new entry is always enabled; a disabled task's entry is switched off at once. A failure here leaves
    // the entry enabled and is not reported, as the registration itself succeeded.
    static_cast<void>(change_scheduled_task_state(name, task.enabled));
    return "Task " + name + " successfully registered in Windows Task Scheduler";
}

std::optional<TaskQueryInfo> SchtasksScheduler::query_scheduled_task(const std::string& id_or_name) {
    Result<ProcessOutput> queried =
        run_tool({"/query", "/tn", scheduler_entry_name(id_or_name), "/fo", "csv", "/nh"});
    if (!queried || queried->exit_code != 0)
        return std::nullopt;

    std::string_view line = queried->standard_output;
    if (std::size_t feed = line.find('\n'); feed != std::string_view::npos) {
        line = line.substr(0, feed);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
    }

    constexpr std::string_view separator = "\",\"";
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t found = line.find(separator, start);
        if (found == std::string_view::npos) {
            parts.push_back(line.substr(start));
            break;
        }
        parts.push_back(line.substr(start, found - start));
        start = found + separator.size();
    }
    if (parts.size() < 3)
        return std::nullopt;

    // The tool prints the name with its folder path, "\Velmora_Task_1" for the root folder.
    return TaskQueryInfo{std::string(strip_leading(strip(parts[0], '"'), '\\')),
                         std::string(strip(parts[1], '"')), std::string(strip(strip(parts[2], '"'), '\r'))};
}

Result<std::string> SchtasksScheduler::delete_scheduled_task(const std::string& id_or_name) {
    std::string name = scheduler_entry_name(id_or_name);
    Result<ProcessOutput> deleted = run_tool({"/delete", "/tn", name, "/f"});
    if (!deleted)
        return make_error("Failed to delete schtasks task: " + deleted.error());
    // The tool fails for an entry that is not there; for a caller that wants it gone that is the goal.
    if (deleted->exit_code != 0)
        return "Task not found or already deleted: " + deleted->standard_error;
    return "Deleted task " + name;
}

Status SchtasksScheduler::change_scheduled_task_state(const std::string& id_or_name, bool enabled) {
    Result<ProcessOutput> changed =
        run_tool({"/change", "/tn", scheduler_entry_name(id_or_name), enabled ? "/enable" : "/disable"});
    if (!changed)
        return make_error("Failed to change task state: " + changed.error());
    if (changed->exit_code != 0)
        return make_error(output_text(*changed));
    return Status::success();
}

Result<std::string> SchtasksScheduler::run_scheduled_task(const std::string& id_or_name) {
    std::string name = scheduler_entry_name(id_or_name);
    Result<ProcessOutput> started = run_tool({"/run", "/tn", name});
    if (!started)
        return make_error("Failed to execute task: " + started.error());
    if (started->exit_code != 0)
        return make_error(output_text(*started));
    return "Task " + name + " triggered successfully";
}

Result<std::string> SchtasksScheduler::register_timer_task(PowerAction action, const LocalDateTime& target,
                                                           bool forced) {
    // Only dry_run comes from the settings; the caller passes forced_shutdown as it read it when the timer
    // started.
    bool dry_run = m_settings.load_settings().dry_run;
    CivilTime minute = timer_entry_minute(target, m_zone);
    std::string name(timer_mirror_name);
    Result<ProcessOutput> created =
        run_tool({"/create", "/tn", name, "/tr", task_command_line(action, forced, dry_run), "/sc", "once",
                  "/st", format_hh_mm(minute), "/sd", format_dmy(minute), "/f"});
    if (!created)
        return make_error("Failed to invoke schtasks.exe: " + created.error());
    if (created->exit_code != 0)
        return make_error(output_text(*created));
    return "Windows Task Scheduler successfully registered task: " + name;
}

} // namespace velmora
