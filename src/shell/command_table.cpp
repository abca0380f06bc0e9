#include "shell/command_table.h"

#include "platform/power_action.h"
#include "settings/app_settings.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "system/window_service.h"
#include "tasks/scheduled_task.h"
#include "timer/texts.h"
#include "timer/timer_engine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Argument descriptors. Each names the key its value is taken from and reads the JSON value into the
// parameter type of the command, or fails with a reason text that the channel wraps into its error.

struct U64 {
    using Type = std::uint64_t;
    // A view, not a copy: descriptors are stored in the static table, so the text must live as
    // long as the program. The string literals in entries() do.
    std::string_view key;
    static Result<Type> read(const Json& value) { return read_u64(value); }
};

struct U32 {
    using Type = std::uint32_t;
    std::string_view key;
    static Result<Type> read(const Json& value) { return read_u32(value); }
};

// A number, or null for none.
struct OptionalU64 {
    using Type = std::optional<std::uint64_t>;
    std::string_view key;
    static Result<Type> read(const Json& value) {
        if (value.is_null())
            return Type{};
        auto number = read_u64(value);
        if (!number)
            return Error{number.error()};
        return Type{*number};
    }
};

struct Bool {
    using Type = bool;
    std::string_view key;
    static Result<Type> read(const Json& value) { return read_bool(value); }
};

struct String {
    using Type = std::string;
    std::string_view key;
    static Result<Type> read(const Json& value) { return read_string(value); }
};

// A `PowerAction` by its JSON name, compared exactly.
struct Action {
    using Type = PowerAction;
    std::string_view key;

    static Result<Type> read(const Json& value) {
        auto name = read_string(value);
        // A value that is not a string ends here with the reader's own text, before the name is
        // compared.
        if (!name)
            return Error{name.error()};
        if (auto action = parse_power_action(*name))
            return *action;
        // The accepted names come from all_power_actions, so the text follows that list. An
        // unknown `xyz` gives "unknown variant `xyz`, expected one of " and then each name in
        // backticks, separated by commas.
        std::string reason = "unknown variant `" + *name + "`, expected one of ";
        for (std::size_t i = 0; i < all_power_actions.size(); ++i) {
            if (i > 0)
                reason += ", ";
            reason += "`" + std::string(json_name(all_power_actions[i])) + "`";
        }
        return make_error(std::move(reason));
    }
};

// The whole settings record, by the same rules as settings.json.
struct Settings {
    using Type = AppSettings;
    std::string_view key;

    static Result<Type> read(const Json& value) { return settings_from_json(value); }
};

// One task, by the same reading rules as tasks.json.
struct Task {
    using Type = ScheduledTaskItem;
    std::string_view key;
    static Result<Type> read(const Json& value) { return task_from_json(value); }
};

// A list of tasks; the first task that breaks the reading rules fails the whole list.
struct TaskList {
    using Type = std::vector<ScheduledTaskItem>;
    std::string_view key;
    static Result<Type> read(const Json& value) { return tasks_from_json(value); }
};

// Packs the descriptors so that live() can deduce their types. With no descriptors the tuple is
// empty, nothing is decoded, and the handler receives the App alone.
template <class... Params> std::tuple<Params...> args(Params... params) {
    return {params...};
}

// Arguments that are not an object (null included) hold no keys, so every required key is missing.
const Json* find_argument(const Json& arguments, std::string_view key) {
    if (!arguments.is_object())
        return nullptr;
    // The returned pointer refers into `arguments` and is good only while that object lives
    // unchanged. A key whose value is null still counts as found, so it goes to the descriptor's
    // read() instead of being reported as missing.
    auto found = arguments.find(std::string(key));
    return found == arguments.end() ? nullptr : &*found;
}

template <class Param>
Result<typename Param::Type> decode(const Param& param, std::string_view command, const Json& arguments) {
    // The two failures have different texts. For start_countdown without seconds the answer is
    // "command start_countdown missing required key seconds"; with an unreadable value it is
    // "invalid args `seconds` for command `start_countdown`: " followed by the reader's reason.
    const Json* value = find_argument(arguments, param.key);
    if (!value)
        return make_error("command " + std::string(command) + " missing required key " +
                          std::string(param.key));
    auto decoded = Param::read(*value);
    if (!decoded)
        return make_error("invalid args `" + std::string(param.key) + "` for command `" +
                          std::string(command) + "`: " + decoded.error());
    return decoded;
}

using Invoke = std::function<Result<Json>(App& app, std::string_view command, const Json& arguments)>;

struct Entry {
    // Must refer to text that outlives the table, since command_names() hands these views out to
    // callers.
    std::string_view name;
    Invoke invoke;
};

// Decodes one argument into its slot, or records why it could not; false stops the decoding.
template <class Param>
bool decode_into(const Param& param, std::string_view command, const Json& arguments,
                 std::optional<typename Param::Type>& slot, std::optional<Error>& failure) {
    auto decoded = decode(param, command, arguments);
    if (!decoded) {
        failure = Error{decoded.error()};
        return false;
    }
    // The slot is filled only on success. The closure in live() reads its slots unchecked and
    // relies on this: a slot left empty must come with a recorded failure.
    slot.emplace(std::move(decoded).value());
    return true;
}

// The fold over && runs left to right and stops at the first failure, so later arguments are never read.
template <class... Params, class... Types, std::size_t... I>
std::optional<Error>
decode_all([[maybe_unused]] const std::tuple<Params...>& params, [[maybe_unused]] std::string_view command,
           [[maybe_unused]] const Json& arguments,
           [[maybe_unused]] std::tuple<std::optional<Types>...>& values, std::index_sequence<I...>) {
    // Set by at most one argument, because the fold ends with the first false. For an empty
    // parameter list the fold is simply true and this stays empty, so the command goes ahead. The
    // fold's own value is dropped as it says nothing more.
    std::optional<Error> failure;
    static_cast<void>(
        (decode_into(std::get<I>(params), command, arguments, std::get<I>(values), failure) && ...));
    return failure;
}

// A command whose code runs only after every argument has been decoded, in the listed order.
template <class... Params, class Handler>
Entry live(std::string_view name, std::tuple<Params...> params, Handler handler) {
    // The closure copies the descriptors and the handler, so the entry depends on nothing local to
    // live(). Type erasure through Invoke lets handlers with different parameter lists share one
    // vector.
    return Entry{
        name, [params, handler](App& app, std::string_view command, const Json& arguments) -> Result<Json> {
            // One optional per parameter, new for each call, so no value carries over from an
            // earlier one. The optionals also spare the parameter types a default value before
            // decoding.
            std::tuple<std::optional<typename Params::Type>...> values;
            if (auto failure =
                    decode_all(params, command, arguments, values, std::index_sequence_for<Params...>{}))
                return *failure;
            // Each slot holds a value here, because a failure has already returned. The values are
            // moved out, since the tuple ends with this call; a handler may therefore take its
            // parameter by value and move it on, as save_tasks does. Position alone links
            // descriptors to parameters.
            return std::apply(
                [&](auto&... value) -> Result<Json> { return handler(app, std::move(*value)...); }, values);
        }};
}

// A command's value as JSON (texts as JSON strings, records in their own key order), or its error text.
template <class T> Result<Json> json_or_error(const Result<T>& result) {
    if (!result)
        return Error{result.error()};
    // The choice is made at compile time, so to_json is never instantiated for a string here;
    // every other result type needs a to_json overload.
    if constexpr (std::is_same_v<T, std::string>)
        return Json(*result);
    else
        return to_json(*result);
}

Result<Json> null_or_error(const Status& status) {
    if (!status)
        return make_error(status.error());
    // A Status carries no value, so success is answered with an empty Json, which is null.
    return Json();
}

// The command vocabulary in its documented order.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        live("start_countdown", args(U64{"seconds"}, Action{"action"}),
             [](App& app, std::uint64_t seconds, PowerAction action) {
                 return json_or_error(app.timer_commands().start_countdown(seconds, action));
             }),
        live("start_specific_time", args(String{"targetTime"}, Action{"action"}),
             [](App& app, const std::string& target_time, PowerAction action) {
                 return json_or_error(app.timer_commands().start_specific_time(target_time, action));
             }),
        live("start_idle_timer", args(U64{"seconds"}, Action{"action"}),
             [](App& app, std::uint64_t seconds, PowerAction action) {
                 return json_or_error(app.timer_commands().start_idle_timer(seconds, action));
             }),
        live("start_after_program", args(U32{"pid"}, OptionalU64{"startTime"}, Action{"action"}),
             [](App& app, std::uint32_t pid, std::optional<std::uint64_t> start_time, PowerAction action) {
                 return json_or_error(app.timer_commands().start_after_program(pid, start_time, action));
             }),
        live("pause_timer", args(),
             [](App& app) -> Result<Json> { return to_json(app.timer_commands().pause_timer()); }),
        live("resume_timer", args(),
             [](App& app) { return json_or_error(app.timer_commands().resume_timer()); }),
        live("postpone_timer", args(U64{"extraSeconds"}),
             [](App& app, std::uint64_t extra_seconds) {
                 return json_or_error(app.timer_commands().postpone_timer(extra_seconds));
             }),
        live("cancel_timer", args(),
             [](App& app) -> Result<Json> { return to_json(app.timer_commands().cancel_timer()); }),
        live("get_timer_state", args(),
             [](App& app) -> Result<Json> { return to_json(app.timer().snapshot()); }),
        live("list_programs", args(),
             [](App& app) -> Result<Json> {
                 Json programs = Json::array();
                 for (const RunningProgram& program : app.platform().processes.list_programs())
                     programs.push_back(to_json(program));
                 return programs;
             }),
        live("get_settings", args(),
             [](App& app) -> Result<Json> { return to_json(app.settings().load_settings()); }),
        live("save_settings", args(Settings{"newSettings"}),
             [](App& app, const AppSettings& settings) {
                 return null_or_error(app.settings().save_settings(settings, &app.window()));
             }),
        live("get_tasks", args(),
             [](App& app) -> Result<Json> { return to_json(app.task_commands().get_tasks()); }),
        live("save_tasks", args(TaskList{"taskItems"}),
             [](App& app, std::vector<ScheduledTaskItem> tasks) {
                 return json_or_error(app.task_commands().save_tasks(std::move(tasks)));
             }),
        live("add_or_update_task", args(Task{"task"}),
             [](App& app, ScheduledTaskItem task) {
                 return json_or_error(app.task_commands().add_or_update_task(std::move(task)));
             }),
        live("delete_task", args(String{"id"}),
             [](App& app, const std::string& id) {
                 return null_or_error(app.task_commands().delete_task(id));
             }),
        live("toggle_task", args(String{"id"}, Bool{"enabled"}),
             [](App& app, const std::string& id, bool enabled) {
                 return json_or_error(app.task_commands().toggle_task(id, enabled));
             }),
        live("run_task_now", args(String{"id"}),
             [](App& app, const std::string& id) {
                 return json_or_error(app.task_commands().run_task_now(id));
             }),
        live("trigger_immediate_action", args(Action{"action"}, Bool{"force"}),
             [](App& app, PowerAction action, bool force) {
                 return json_or_error(app.execute_power_action(action, force));
             }),
        live("get_volume", args(), [](App& app) -> Result<Json> { return Json(app.volume().level()); }),
        live("set_volume", args(U32{"vol"}),
             [](App& app, std::uint32_t volume) -> Result<Json> {
                 app.volume().set_level(volume);
                 return Json();
             }),
        live("step_volume_down", args(U32{"step"}, U32{"minVol"}),
             [](App& app, std::uint32_t step, std::uint32_t floor) -> Result<Json> {
                 return Json(app.volume().volume_step(step, floor));
             }),
        live("set_screen_off_lock", args(Bool{"enable"}),
             [](App& app, bool enable) -> Result<Json> {
                 // The answer is the request, whatever the state was before; a lock that cannot darken the
                 // display is refused with the reason.
                 if (enable) {
                     Result<bool> on = app.screen_off_lock().switch_on();
                     if (!on)
                         return make_error(on.error());
                 } else {
                     static_cast<void>(app.screen_off_lock().screen_off_lock_off());
                 }
                 return Json(enable);
             }),
        live("toggle_screen_off_lock", args(),
             [](App& app) -> Result<Json> {
                 Result<bool> state = app.screen_off_lock().toggle();
                 if (!state)
                     return make_error(state.error());
                 return Json(*state);
             }),
        live("get_screen_off_lock_state", args(),
             [](App& app) -> Result<Json> { return Json(app.screen_off_lock().screen_off_lock_active()); }),
        live("send_notification", args(String{"title"}, String{"body"}),
             [](App& app, const std::string& title, const std::string& body) -> Result<Json> {
                 app.notifier().notify(title, body);
                 return Json();
             }),
        live("show_window", args(),
             [](App& app) -> Result<Json> {
                 show_window(app.window());
                 return Json();
             }),
        live("close_window", args(),
             [](App& app) {
                 return null_or_error(close_window(app.window(), app.settings(), app.screen_off_lock()));
             }),
        live("minimize_window", args(),
             [](App& app) { return null_or_error(minimize_window(app.window())); }),
        live("drag_window", args(), [](App& app) { return null_or_error(drag_window(app.window())); }),
        live("set_always_on_top", args(Bool{"alwaysOnTop"}),
             [](App& app, bool on_top) { return null_or_error(set_always_on_top(app.window(), on_top)); }),
        live("get_idle_time", args(),
             [](App& app) -> Result<Json> {
                 // An idle time the session cannot tell is an error, never a 0 that looks like a reading; a
                 // longer time than 32 bits hold is held at the largest value.
                 const std::optional<std::uint64_t> seconds = app.platform().idle.idle_seconds();
                 if (!seconds)
                     return make_error(
                         std::string(idle_unavailable_text(app.settings().load_settings().language)));
                 return Json(static_cast<std::uint32_t>(std::min<std::uint64_t>(*seconds, UINT32_MAX)));
             }),
    };
    return table;
}

} // namespace

// Keeps a reference without owning it, so the App must outlive this object.
CommandTable::CommandTable(App& app) : m_app(app) {}

Result<Json> CommandTable::dispatch(std::string_view name, const Json& args) {
    const auto& table = entries();
    // The comparison is exact, so "Get_Volume" does not find get_volume and is answered with
    // "command Get_Volume not found".
    auto found =
        std::find_if(table.begin(), table.end(), [name](const Entry& entry) { return entry.name == name; });
    if (found == table.end())
        return make_error("command " + std::string(name) + " not found");
    // Runs the handler directly on the calling thread; nothing here queues or locks. `args` is
    // this method's parameter, which hides the helper function of the same name.
    return found->invoke(m_app, found->name, args);
}

std::span<const std::string_view> CommandTable::command_names() {
    // Collected once, in table order. The vector is static and never changes, so the returned span
    // stays valid after the call.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> collected;
        for (const Entry& entry : entries())
            collected.push_back(entry.name);
        return collected;
    }();
    return names;
}

CommandLineAnswer answer_launch(App& app, CommandTable& commands, const CommandLineRequest& request) {
    try {
        // Loaded inside the try, so an exception while reading the settings also becomes a
        // refusal. Language and last action come from the same load and therefore belong together.
        const AppSettings settings = app.settings().load_settings();
        // The callback holds `commands` by reference and must not be kept beyond this call.
        return answer_request(
            request,
            [&commands](std::string_view name, const Json& args) { return commands.dispatch(name, args); },
            settings.language, settings.last_action);
    } catch (const std::exception& error) {
        // Standard output stays empty, and the line break is added because a non-empty answer text
        // has to end with one.
        return {k_exit_refused, {}, std::string(error.what()) + "\n"};
    }
}

} // namespace velmora
