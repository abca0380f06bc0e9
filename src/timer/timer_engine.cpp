/*
 * Copies the live timer into a state that can leave the lock, and turns that state into JSON.
 * take_snapshot reads the shared engine and so needs the lock held; to_json works on the copy and
 * needs none.
 */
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
    // Left empty in the other modes, which to_json writes as null; start_countdown fills it in
    // afterwards from its own measurement.
    if (engine.mode == TimerMode::idle)
        state.current_idle_seconds = engine.current_idle_seconds;
    return state;
}

Json to_json(const TimerState& state) {
    std::optional<std::string> target_timestamp;
    // A paused timer has no target, since pausing clears it, so its timestamp is written as null.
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
    return json;
}

} // namespace velmora
