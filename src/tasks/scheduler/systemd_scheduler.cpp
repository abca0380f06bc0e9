#include "tasks/scheduler/systemd_scheduler.h"

#include "core/atomic_file.h"
#include "core/date_text.h"
#include "core/local_time.h"
#include "settings/settings_store.h"
#include "tasks/scheduler/schedule_rules.h"
#include "tasks/task_days.h"

#include <array>
#include <bitset>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr std::string_view task_unit_prefix = "velmora-task-";
constexpr std::string_view timer_unit_base = "velmora-timer";
constexpr std::size_t max_task_id_length = 64;

constexpr std::string_view unsafe_id_text = "Task ID must be 1 to 64 letters, digits, '-' or '_'";

// An entry as the core names it and as the user manager names its units.
struct Entry {
    std::string name;
    std::string unit_base;
};

// The entry of an id or a full name (scheduler_entry_name). Only the timer's name and task names with a safe
// id map to units.
Result<Entry> entry_for(const std::string& id_or_name) {
    std::string name = scheduler_entry_name(id_or_name);
    if (name == timer_mirror_name)
        return Entry{std::move(name), std::string(timer_unit_base)};
    if (!name.starts_with(scheduler_task_prefix))
        return make_error("Not a Velmora scheduler entry name: it must be Velmora_Timer or Velmora_Task_ "
                          "followed by a task ID");
    std::string_view id = std::string_view(name).substr(scheduler_task_prefix.size());
    if (!is_safe_task_id(id))
        return make_error(std::string(unsafe_id_text));
    std::string unit_base = std::string(task_unit_prefix) + std::string(id);
    return Entry{std::move(name), std::move(unit_base)};
}

std::string two_digits(unsigned value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string clock_text(unsigned hour, unsigned minute, unsigned second) {
    return two_digits(hour) + ':' + two_digits(minute) + ':' + two_digits(second);
}

std::string_view calendar_day_name(unsigned weekday) {
    constexpr std::array<std::string_view, 7> names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return names[weekday];
}

// The OnCalendar value of a task, in local wall time, which the user manager reads in the system's zone:
// a task follows the local clock. "weekdays", "days" (with a sound list) and "daily" repeat; every other text
// is one date.
std::string task_calendar(const ScheduledTaskItem& task, TimeOfDay time, const LocalDateTime& now) {
    std::string at = clock_text(time.hour, time.minute, 0);
    if (task.repeat == "daily")
        return "*-*-* " + at;
    if (task.repeat == "weekdays")
        return "Mon..Fri *-*-* " + at;
    if (task.repeat == days_repeat) {
        return join_days(task_day_set(task).value_or(std::bitset<7>{}), calendar_day_name, ",") + " *-*-* " +
               at;
    }
    return format_ymd(once_first_date(task.target_date, task.target_time, now).date) + ' ' + at;
}

std::string service_text(const std::string& description, const std::string& exec_start) {
    return "[Unit]\n"
           "Description=" +
           description +
           "\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" +
           exec_start + "\n";
}

// No Persistent=: a moment missed while the computer was off or the user logged out is not caught up at the
// next start, which would otherwise shut the computer down right after it comes up. AccuracySec=1s keeps
// systemd from moving the moment by up to a minute to batch wake-ups; it never fires early.
std::string timer_text(const std::string& description, const std::string& on_calendar,
                       const std::string& unit_base) {
    return "[Unit]\n"
           "Description=" +
           description +
           "\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=" +
           on_calendar +
           "\n"
           "AccuracySec=1s\n"
           "Unit=" +
           unit_base +
           ".service\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

// The value of one "Key=Value" line of systemctl show's output, or nothing when the key is not there.
std::optional<std::string_view> shown_property(std::string_view output, std::string_view key) {
    while (!output.empty()) {
        std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

bool unit_file_present(const std::filesystem::path& path) {
    std::error_code ignored;
    // A file whose state cannot be read counts as present, so that its removal is tried and its failure
    // reported.
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

} // namespace

bool is_safe_task_id(std::string_view id) {
    if (id.empty() || id.size() > max_task_id_length)
        return false;
    for (char c : id) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
        if (!safe)
            return false;
    }
    return true;
}

std::string systemd_exec_start(PowerAction action, bool forced_shutdown, bool dry_run) {
    // The service runs under the user's own service manager, outside every login session, with absolute
    // program paths because its search path is not the user's.
    if (dry_run)
        return "/bin/echo \"[Velmora Dry Run] Scheduled action simulated\"";
    switch (action) {
    case PowerAction::shutdown:
        // --check-inhibitors=no asks the login manager to go ahead over inhibitors where it allows that to an
        // unprivileged caller; systemctl's --force would skip the orderly stop of services, which needs root.
        return forced_shutdown ? "/usr/bin/systemctl --check-inhibitors=no poweroff"
                               : "/usr/bin/systemctl poweroff";
    case PowerAction::restart:
        return forced_shutdown ? "/usr/bin/systemctl --check-inhibitors=no reboot"
                               : "/usr/bin/systemctl reboot";
    case PowerAction::sleep:
        return "/usr/bin/systemctl suspend";
    case PowerAction::hibernate:
        return "/usr/bin/systemctl hibernate";
    case PowerAction::lock:
        // A user service has no session of its own to lock, so every session is asked to lock its screen.
        return "/usr/bin/loginctl lock-sessions";
    case PowerAction::sign_out:
        // A user service has no session of its own to end, so every session of the user ends; %u is the
        // user manager's user name.
        return "/usr/bin/loginctl terminate-user %u";
    case PowerAction::turn_off_display:
        // Works only when the desktop session has passed DISPLAY into the user manager's environment, as
        // desktops do at login.
        return "/usr/bin/xset dpms force off";
    }
    // A value outside the enumeration does nothing.
    return "/bin/true";
}

std::optional<TaskQueryInfo> read_systemctl_show(std::string name, std::string_view output) {
    if (shown_property(output, "LoadState") != "loaded")
        return std::nullopt;

    std::optional<std::string_view> file_state = shown_property(output, "UnitFileState");
    bool enabled = file_state == "enabled" || file_state == "enabled-runtime";
    std::string_view next_run = shown_property(output, "NextElapseUSecRealtime").value_or("");
    return TaskQueryInfo{std::move(name), next_run.empty() ? "N/A" : std::string(next_run),
                         enabled ? "Ready" : "Disabled"};
}

SystemdScheduler::SystemdScheduler(std::filesystem::path unit_folder, ProcessRunner& processes,
                                   const SettingsStore& settings, const Clock& clock, const TimeZone& zone)
    : m_unit_folder(std::move(unit_folder)), m_processes(processes), m_settings(settings), m_clock(clock),
      m_zone(zone) {}

Result<ProcessOutput> SystemdScheduler::systemctl(std::vector<std::string> arguments) {
    std::vector<std::string> user_arguments;
    user_arguments.reserve(arguments.size() + 1);
    user_arguments.emplace_back("--user");
    for (std::string& argument : arguments)
        user_arguments.push_back(std::move(argument));
    return m_processes.run("systemctl", user_arguments);
}

Status SystemdScheduler::write_units(const std::string& unit_base, const std::string& description,
                                     const std::string& exec_start, const std::string& on_calendar) const {
    // Only its owner may put units there: a unit is a program the user's manager runs.
    if (Status created = create_private_folders(m_unit_folder); !created)
        return make_error("Cannot create " + m_unit_folder.string() + ": " + created.error());
    // The service comes first, so the timer never names a service that is not there.
    std::filesystem::path service = m_unit_folder / (unit_base + ".service");
    if (Status written = write_file_atomically(service, service_text(description, exec_start)); !written)
        return make_error("Cannot write " + service.string() + ": " + written.error());
    std::filesystem::path timer = m_unit_folder / (unit_base + ".timer");
    if (Status written = write_file_atomically(timer, timer_text(description, on_calendar, unit_base));
        !written)
        return make_error("Cannot write " + timer.string() + ": " + written.error());
    return Status::success();
}

Result<std::string> SystemdScheduler::register_scheduled_task(const ScheduledTaskItem& task) {
    if (!is_safe_task_id(task.id))
        return make_error(std::string(registration_failed_prefix) + std::string(unsafe_id_text));
    std::optional<TimeOfDay> time = parse_hh_mm(task.target_time);
    if (!time)
        return make_error(std::string(registration_failed_prefix) + "the time of day must be written HH:MM");

    AppSettings settings = m_settings.load_settings();
    if (std::optional<std::string> fault = task_days_fault(task, settings.language))
        return make_error(std::string(registration_failed_prefix) + *fault);
    std::string name = scheduler_task_name(task.id);
    std::string unit_base = std::string(task_unit_prefix) + task.id;
    std::string calendar = task_calendar(task, *time, local_now(m_clock, m_zone));
    if (Status written = write_units(
            unit_base, "Velmora task " + task.id,
            systemd_exec_start(task.action, settings.forced_shutdown, settings.dry_run), calendar);
        !written)
        return make_error(std::string(registration_failed_prefix) + written.error());

    Result<ProcessOutput> reload = systemctl({"daemon-reload"});
    if (!reload)
        return make_error("Failed to invoke systemctl: " + reload.error());
    if (reload->exit_code != 0)
        return make_error(std::string(registration_failed_prefix) + output_text(*reload));

    // The state is set as on Windows, and its outcome ignored alike. An enabled timer is restarted rather
    // than only started: a timer that already fired stays elapsed across a reload, and only a fresh start
    // arms it for its new moment.
    std::string timer = unit_base + ".timer";
    if (task.enabled) {
        static_cast<void>(systemctl({"enable", timer}));
        static_cast<void>(systemctl({"restart", timer}));
    } else {
        static_cast<void>(systemctl({"disable", "--now", timer}));
    }
    return task_registered_text(name);
}

std::optional<TaskQueryInfo> SystemdScheduler::query_scheduled_task(const std::string& id_or_name) {
    Result<Entry> entry = entry_for(id_or_name);
    if (!entry)
        return std::nullopt;
    Result<ProcessOutput> shown = systemctl(
        {"show", entry->unit_base + ".timer", "--property=LoadState,UnitFileState,NextElapseUSecRealtime"});
    if (!shown || shown->exit_code != 0)
        return std::nullopt;
    return read_systemctl_show(entry->name, shown->standard_output);
}

Result<std::string> SystemdScheduler::delete_scheduled_task(const std::string& id_or_name) {
    Result<Entry> entry = entry_for(id_or_name);
    if (!entry)
        return make_error(entry.error());
    std::filesystem::path service = m_unit_folder / (entry->unit_base + ".service");
    std::filesystem::path timer = m_unit_folder / (entry->unit_base + ".timer");
    bool existed = unit_file_present(service) || unit_file_present(timer);

    Result<ProcessOutput> disabled = systemctl({"disable", "--now", entry->unit_base + ".timer"});
    if (!disabled)
        return make_error(std::string(delete_not_started_prefix) + disabled.error());
    if (!existed)
        return std::string(not_found_prefix) + output_text(*disabled);

    // The files go even when the user manager could not be told, so the entry never comes back at the next
    // login; every failure on the way is still reported.
    std::optional<std::string> failure;
    if (disabled->exit_code != 0)
        failure = output_text(*disabled);
    for (const auto& path : {timer, service}) {
        std::error_code error;
        std::filesystem::remove(path, error);
        if (error && !failure)
            failure = "Cannot remove " + path.string() + ": " + error.message();
    }
    Result<ProcessOutput> reload = systemctl({"daemon-reload"});
    if (!failure && !reload)
        failure = std::string(delete_not_started_prefix) + reload.error();
    if (!failure && reload->exit_code != 0)
        failure = output_text(*reload);
    if (failure)
        return make_error(std::move(*failure));
    return task_deleted_text(entry->name);
}

Status SystemdScheduler::change_scheduled_task_state(const std::string& id_or_name, bool enabled) {
    Result<Entry> entry = entry_for(id_or_name);
    if (!entry)
        return make_error(entry.error());
    Result<ProcessOutput> changed =
        systemctl({enabled ? "enable" : "disable", "--now", entry->unit_base + ".timer"});
    if (!changed)
        return make_error(std::string(change_not_started_prefix) + changed.error());
    if (changed->exit_code != 0)
        return make_error(output_text(*changed));
    return Status::success();
}

std::vector<std::string> SystemdScheduler::task_entry_names() {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator units(m_unit_folder, error);
    if (error)
        return names;
    constexpr std::string_view suffix = ".timer";
    for (const auto& unit : units) {
        const std::string file = unit.path().filename().string();
        if (!file.starts_with(task_unit_prefix) || !file.ends_with(suffix))
            continue;
        const std::string id =
            file.substr(task_unit_prefix.size(), file.size() - task_unit_prefix.size() - suffix.size());
        if (is_safe_task_id(id))
            names.push_back(scheduler_task_name(id));
    }
    return names;
}

Result<std::string> SystemdScheduler::run_scheduled_task(const std::string& id_or_name) {
    Result<Entry> entry = entry_for(id_or_name);
    if (!entry)
        return make_error(entry.error());
    // --no-block returns once the start is queued, as Windows returns once the task is started: a oneshot
    // service's start would otherwise wait for the action itself, and a sign-out ends the manager it waits
    // on.
    Result<ProcessOutput> started = systemctl({"start", "--no-block", entry->unit_base + ".service"});
    if (!started)
        return make_error(std::string(run_not_started_prefix) + started.error());
    if (started->exit_code != 0)
        return make_error(output_text(*started));
    return task_triggered_text(entry->name);
}

Result<std::string> SystemdScheduler::register_timer_task(PowerAction action, const LocalDateTime& target,
                                                          bool forced) {
    AppSettings settings = m_settings.load_settings();
    // The mirror names one instant, so it is written in UTC: a local wall time inside the hour repeated when
    // the clocks go back names two instants, and the user manager may pick the earlier one, an hour before
    // the timer ends. A fraction of a second rounds up, so the entry never fires early.
    Instant rounded = std::chrono::ceil<std::chrono::seconds>(target.instant);
    CivilTime at = civil_time(LocalDateTime{rounded, std::chrono::seconds{0}});
    std::string calendar = format_ymd(at) + ' ' + clock_text(at.hour, at.minute, at.second) + " UTC";
    std::string unit_base(timer_unit_base);
    if (Status written = write_units(unit_base, "Velmora timer",
                                     systemd_exec_start(action, forced, settings.dry_run), calendar);
        !written)
        return make_error(written.error());

    // Enabling is the registration here, so each step's failure is the result. The restart arms an entry
    // that already fired for the new moment (see register_scheduled_task).
    std::string timer = unit_base + ".timer";
    const std::vector<std::vector<std::string>> steps{
        {"daemon-reload"}, {"enable", timer}, {"restart", timer}};
    for (const auto& arguments : steps) {
        Result<ProcessOutput> step = systemctl(arguments);
        if (!step)
            return make_error("Failed to invoke systemctl: " + step.error());
        if (step->exit_code != 0)
            return make_error(output_text(*step));
    }
    return timer_registered_text();
}

} // namespace velmora
