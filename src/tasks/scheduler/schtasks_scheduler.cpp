#include "tasks/scheduler/schtasks_scheduler.h"

#include "core/date_text.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "settings/settings_store.h"
#include "tasks/task_days.h"

#include <array>
#include <bitset>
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

// The first day of a one-off entry, day first. A "%d/%m/%Y" target_date is passed on exactly as the user's
// file holds it, trimmed.
std::string first_date_day_first(const ScheduledTaskItem& task, const LocalDateTime& now) {
    FirstDate first = once_first_date(task.target_date, task.target_time, now);
    if (first.source == FirstDateSource::day_month_year)
        return std::string(trim_ascii_space(*task.target_date));
    return format_dmy(first.date);
}

// The date of the month-first retry: target_date when it is "%Y-%m-%d", otherwise today, even when the
// time of day has passed.
std::string retry_date_month_first(const ScheduledTaskItem& task, const LocalDateTime& now) {
    if (task.target_date) {
        if (std::optional<CivilTime> ymd = parse_ymd(trim_ascii_space(*task.target_date)))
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

std::optional<TaskQueryInfo> read_schtasks_query(std::string_view output) {
    std::string_view line = output;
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

std::vector<std::string> read_schtasks_task_names(std::string_view output) {
    std::vector<std::string> names;
    while (!output.empty()) {
        const std::size_t feed = output.find('\n');
        const std::string_view line = output.substr(0, feed);
        output.remove_prefix(feed == std::string_view::npos ? output.size() : feed + 1);
        // "\Velmora_Task_7","…": a root-folder entry has one backslash before its name.
        constexpr std::string_view root = "\"\\";
        if (!line.starts_with(root))
            continue;
        const std::string_view rest = line.substr(root.size());
        const std::size_t quote = rest.find('"');
        if (quote == std::string_view::npos)
            continue;
        const std::string name(rest.substr(0, quote));
        if (name.starts_with(scheduler_task_prefix) && name.find('\\') == std::string::npos &&
            std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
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
    // Never an entry that would fire on days nobody chose.
    if (std::optional<std::string> fault = task_days_fault(task, settings.language))
        return make_error(std::string(registration_failed_prefix) + *fault);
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
    } else if (task.repeat == days_repeat) {
        const std::string days = join_days(
            task_day_set(task).value_or(std::bitset<7>{}),
            [](unsigned weekday) -> std::string_view {
                constexpr std::array<std::string_view, 7> names{"SUN", "MON", "TUE", "WED",
                                                                "THU", "FRI", "SAT"};
                return names[weekday];
            },
            ",");
        arguments.insert(arguments.end(), {"/sc", "weekly", "/d", days, "/st", task.target_time, "/f"});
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
            return make_error(std::string(registration_failed_prefix) + first_output);

        arguments[*date_index] = retry_date_month_first(task, local_now(m_clock, m_zone));
        Result<ProcessOutput> retried = run_tool(arguments);
        if (!retried)
            return make_error("Failed retry: " + retried.error());
        // The first attempt's output explains the failure better than the retry's, which only repeats the
        // date complaint in the other order.
        if (retried->exit_code != 0)
            return make_error(std::string(registration_failed_prefix) + first_output);
    }

    // A new entry is always enabled; a disabled task's entry is switched off at once. A failure here leaves
    // the entry enabled and is not reported, as the registration itself succeeded.
    static_cast<void>(change_scheduled_task_state(name, task.enabled));
    return task_registered_text(name);
}

std::optional<TaskQueryInfo> SchtasksScheduler::query_scheduled_task(const std::string& id_or_name) {
    Result<ProcessOutput> queried =
        run_tool({"/query", "/tn", scheduler_entry_name(id_or_name), "/fo", "csv", "/nh"});
    if (!queried || queried->exit_code != 0)
        return std::nullopt;

    return read_schtasks_query(queried->standard_output);
}

std::vector<std::string> SchtasksScheduler::task_entry_names() {
    Result<ProcessOutput> listed = run_tool({"/query", "/fo", "csv", "/nh"});
    if (!listed || listed->exit_code != 0)
        return {};
    return read_schtasks_task_names(listed->standard_output);
}

Result<std::string> SchtasksScheduler::delete_scheduled_task(const std::string& id_or_name) {
    std::string name = scheduler_entry_name(id_or_name);
    Result<ProcessOutput> deleted = run_tool({"/delete", "/tn", name, "/f"});
    if (!deleted)
        return make_error(std::string(delete_not_started_prefix) + deleted.error());
    // The tool fails for an entry that is not there; for a caller that wants it gone that is the goal.
    if (deleted->exit_code != 0)
        return std::string(not_found_prefix) + deleted->standard_error;
    return task_deleted_text(name);
}

Status SchtasksScheduler::change_scheduled_task_state(const std::string& id_or_name, bool enabled) {
    Result<ProcessOutput> changed =
        run_tool({"/change", "/tn", scheduler_entry_name(id_or_name), enabled ? "/enable" : "/disable"});
    if (!changed)
        return make_error(std::string(change_not_started_prefix) + changed.error());
    if (changed->exit_code != 0)
        return make_error(output_text(*changed));
    return Status::success();
}

Result<std::string> SchtasksScheduler::run_scheduled_task(const std::string& id_or_name) {
    std::string name = scheduler_entry_name(id_or_name);
    Result<ProcessOutput> started = run_tool({"/run", "/tn", name});
    if (!started)
        return make_error(std::string(run_not_started_prefix) + started.error());
    if (started->exit_code != 0)
        return make_error(output_text(*started));
    return task_triggered_text(name);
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
    return timer_registered_text();
}

} // namespace velmora
