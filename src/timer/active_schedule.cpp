#include "timer/active_schedule.h"

#include "core/atomic_file.h"
#include "core/record_reader.h"

#include <array>
#include <utility>

namespace velmora {

namespace {

constexpr std::array<TimerMode, 4> all_timer_modes{TimerMode::countdown, TimerMode::specific_time,
                                                   TimerMode::idle, TimerMode::after_program};

// An empty optional is written as null instead of leaving its key out; read_optional_text turns
// that null back into an empty optional.
template <class T> Json nullable(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Status read_optional_text(const Json& value, std::optional<std::string>& target) {
    if (value.is_null()) {
        target.reset();
        return Status::success();
    }
    // Read into a local first, so a value of the wrong type leaves the target unchanged. The
    // reader's own error is replaced by one that says null is accepted too.
    std::string text;
    if (Status read = read_value(value, text); !read)
        return make_error("expected a string or null, found " + describe_json(value));
    target = std::move(text);
    return Status::success();
}

Status read_mode(const Json& value, ActiveSchedule& schedule) {
    return read_enum(value, all_timer_modes, json_name, schedule.mode);
}

Status read_action(const Json& value, ActiveSchedule& schedule) {
    return read_enum(value, all_power_actions, json_name, schedule.action);
}

// The member is a template argument, so each instance has the same parameters as read_mode and
// fits in the table.
template <std::optional<std::string> ActiveSchedule::*member>
Status read_optional_member(const Json& value, ActiveSchedule& schedule) {
    return read_optional_text(value, schedule.*member);
}

Status read_pid(const Json& value, RunningProgram& program) {
    return read_value(value, program.identity.pid);
}

Status read_start_time(const Json& value, RunningProgram& program) {
    return read_value(value, program.identity.start_time);
}

constexpr std::array<RecordField<RunningProgram>, 3> program_fields{{
    {"pid", Presence::required, read_pid},
    {"start_time", Presence::required, read_start_time},
    {"name", Presence::required, read_member<&RunningProgram::name>},
}};

Status read_program(const Json& value, ActiveSchedule& schedule) {
    if (value.is_null()) {
        schedule.program.reset();
        return Status::success();
    }
    RunningProgram program;
    if (Status read = read_record<RunningProgram>(value, program_fields, program); !read)
        return read;
    schedule.program = std::move(program);
    return Status::success();
}

constexpr std::array<RecordField<ActiveSchedule>, 8> schedule_fields{{
    {"mode", Presence::required, read_mode},
    {"action", Presence::required, read_action},
    {"target_time_str", Presence::optional, read_optional_member<&ActiveSchedule::target_time_str>},
    {"target_timestamp", Presence::optional, read_optional_member<&ActiveSchedule::target_timestamp>},
    {"initial_seconds", Presence::required, read_member<&ActiveSchedule::initial_seconds>},
    {"is_daily", Presence::optional, read_member<&ActiveSchedule::is_daily>},
    {"created_at", Presence::optional, read_optional_member<&ActiveSchedule::created_at>},
    {"program", Presence::optional, read_program},
}};

} // namespace

Json to_json(const ActiveSchedule& schedule) {
    Json json = Json::object();
    json["mode"] = std::string(json_name(schedule.mode));
    json["action"] = std::string(json_name(schedule.action));
    json["target_time_str"] = nullable(schedule.target_time_str);
    json["target_timestamp"] = nullable(schedule.target_timestamp);
    json["initial_seconds"] = schedule.initial_seconds;
    json["is_daily"] = schedule.is_daily;
    json["created_at"] = nullable(schedule.created_at);
    if (schedule.program) {
        Json program = Json::object();
        program["pid"] = schedule.program->identity.pid;
        program["start_time"] = schedule.program->identity.start_time;
        program["name"] = schedule.program->name;
        json["program"] = std::move(program);
    }
    return json;
}

std::string active_schedule_file_text(const ActiveSchedule& schedule) {
    return to_pretty_json(to_json(schedule));
}

Result<ActiveSchedule> parse_active_schedule(std::string_view text) {
    Result<Json> parsed = parse_json_strict(text);
    if (!parsed)
        return Error{parsed.error()};
    // Filled locally and returned only on success, so a record that fails halfway is never handed
    // out.
    ActiveSchedule schedule;
    if (Status read = read_record<ActiveSchedule>(*parsed, schedule_fields, schedule); !read)
        return Error{read.error()};
    return schedule;
}

std::filesystem::path ActiveScheduleFile::path() const {
    return m_data.app_data_dir() / "active_schedule.json";
}

Status ActiveScheduleFile::save(const ActiveSchedule& schedule) {
    return write_file_atomically(path(), active_schedule_file_text(schedule));
}

void ActiveScheduleFile::remove() {
    remove_file_quietly(path());
}

// A missing file, an unreadable one and one that does not parse all give nothing, without the
// reason; the file itself is left in place.
std::optional<ActiveSchedule> ActiveScheduleFile::read() const {
    std::optional<std::string> text = read_whole_file(path());
    if (!text)
        return std::nullopt;
    Result<ActiveSchedule> schedule = parse_active_schedule(*text);
    if (!schedule)
        return std::nullopt;
    return std::move(*schedule);
}

} // namespace velmora
