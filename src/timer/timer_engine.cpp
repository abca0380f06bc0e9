#include "timer/timer_engine.h"

namespace velmora {

namespace {

template <class T> Json nullable(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

TimerState take_snapshot(const TimerEngine& engine) {
    TimerState state;
    state.status = engine.status;
    state.mode = engine.mode;
    state.action = engine.action;
    state.remaining_seconds = engine.remaining_seconds;
    state.initial_seconds = engine.initial_seconds;
    state.target = engine.target;
    state.human_readable_target = engine.human_readable_target;
    if (engine.mode == TimerMode::idle)
        state.current_idle_seconds = engine.current_idle_seconds;
    if (engine.mode == TimerMode::after_program && engine.program) {
        state.program = engine.program->program;
        state.program_ended = engine.program->ended;
    }
    return state;
}

Json to_json(const RunningProgram& program) {
    Json json = Json::object();
    json["pid"] = program.identity.pid;
    json["start_time"] = program.identity.start_time;
    json["name"] = program.name;
    json["title"] = program.title.empty() ? Json(nullptr) : Json(program.title);
    return json;
}

Result<RunningProgram> running_program_from_json(const Json& json) {
    const auto invalid = [] { return make_error("unreadable program"); };
    if (!json.is_object())
        return invalid();
    auto pid = json.find("pid");
    auto start_time = json.find("start_time");
    auto name = json.find("name");
    if (pid == json.end() || start_time == json.end() || name == json.end() || !name->is_string())
        return invalid();
    Result<std::uint32_t> pid_value = read_u32(*pid);
    Result<std::uint64_t> start_value = read_u64(*start_time);
    if (!pid_value || !start_value)
        return invalid();
    RunningProgram program{{*pid_value, *start_value}, name->get<std::string>(), {}};
    if (auto title = json.find("title"); title != json.end() && !title->is_null()) {
        if (!title->is_string())
            return invalid();
        program.title = title->get<std::string>();
    }
    return program;
}

bool waits_for_program(const TimerEngine& engine) {
    return engine.mode == TimerMode::after_program && !(engine.program && engine.program->ended);
}

bool waits_for_program(const TimerState& state) {
    return state.mode == TimerMode::after_program && state.program && !state.program_ended;
}

bool awaited_program_has_ended(const TimerEngine& engine) {
    return waits_for_program(engine) && engine.program && engine.program->watch &&
           engine.program->watch->ended();
}

Json to_json(const TimerState& state) {
    std::optional<std::string> target_timestamp;
    if (state.target)
        target_timestamp = format_rfc3339(*state.target);

    Json json = Json::object();
    json["status"] = std::string(json_name(state.status));
    json["mode"] = std::string(json_name(state.mode));
    json["action"] = std::string(json_name(state.action));
    json["remaining_seconds"] = state.remaining_seconds;
    json["initial_seconds"] = state.initial_seconds;
    json["target_timestamp"] = nullable(target_timestamp);
    json["human_readable_target"] = nullable(state.human_readable_target);
    json["current_idle_seconds"] = nullable(state.current_idle_seconds);
    if (state.program) {
        Json program = to_json(*state.program);
        program["ended"] = state.program_ended;
        json["program"] = std::move(program);
    }
    return json;
}

} // namespace velmora
