#include "shell/command_line.h"

#include "core/local_time.h"
#include "timer/texts.h"
#include "timer/timer_types.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr std::uint64_t k_max_seconds = std::numeric_limits<std::uint64_t>::max();

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// value * factor + addend, or nothing past 64 bits.
std::optional<std::uint64_t> checked(std::uint64_t value, std::uint64_t factor, std::uint64_t addend) {
    // Tests by division, so the test itself cannot wrap. For factor 10 and addend 5 the largest
    // value let through is 1844674407370955161, which gives exactly the 64-bit maximum. The factor
    // must not be 0; the callers pass 1, 10, 60 or 3600.
    if (value > (k_max_seconds - addend) / factor)
        return std::nullopt;
    return value * factor + addend;
}

// A run of digits at the front of `text`, consumed; nothing when there is none or it passes 64 bits.
std::optional<std::uint64_t> take_number(std::string_view& text) {
    std::size_t length = 0;
    std::uint64_t value = 0;
    while (length < text.size() && is_digit(text[length])) {
        std::optional<std::uint64_t> next =
            checked(value, 10, static_cast<std::uint64_t>(text[length] - '0'));
        if (!next)
            return std::nullopt;
        value = *next;
        ++length;
    }
    if (length == 0)
        return std::nullopt;
    // The text is shortened only on success; after a failure the caller's view is as it was.
    text.remove_prefix(length);
    return value;
}

// "1h30m", "45m", "90s", "1h0m5s": each unit at most once and in that order.
std::optional<std::uint64_t> read_unit_groups(std::string_view text) {
    constexpr std::string_view units = "hms";
    constexpr std::uint64_t factors[] = {3600, 60, 1};
    if (text.empty())
        return std::nullopt;
    std::uint64_t total = 0;
    std::size_t next_unit = 0;
    while (!text.empty()) {
        std::optional<std::uint64_t> count = take_number(text);
        // A number must be followed by a unit, so "1h30" is refused here when the text ends after
        // the 30.
        if (!count || text.empty())
            return std::nullopt;
        // Searching from next_unit on enforces the order and forbids repeats: after "m" only "s"
        // can still be found, so "30m1h" and "5m5m" both fail. Units are lower case only.
        const std::size_t unit = units.find(text.front(), next_unit);
        if (unit == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(1);
        std::optional<std::uint64_t> part = checked(*count, factors[unit], 0);
        // Compares with the room left instead of adding first, since the sum could wrap. A count
        // may exceed its usual range: "90m" is 5400, the same as "1h30m" with 3600 + 1800.
        if (!part || *part > k_max_seconds - total)
            return std::nullopt;
        total += *part;
        next_unit = unit + 1;
    }
    return total;
}

// "H:MM:SS" or "M:SS": the first field any number, the others two digits below 60.
std::optional<std::uint64_t> read_clock_form(std::string_view text) {
    std::vector<std::string_view> fields;
    // Splits at every colon and keeps empty fields, so ":30", "5:" and "1::05" reach the checks
    // below and fail there rather than being read as something shorter.
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    if (fields.size() < 2 || fields.size() > 3)
        return std::nullopt;
    // take_number eats the digits from the stored field itself, so whatever is left in it was not
    // a digit. The field has no upper limit: "90:00" is 90 minutes.
    std::optional<std::uint64_t> total = take_number(fields.front());
    if (!total || !fields.front().empty())
        return std::nullopt;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        if (field.size() != 2 || !is_digit(field[0]) || !is_digit(field[1]))
            return std::nullopt;
        const auto value = static_cast<std::uint64_t>((field[0] - '0') * 10 + (field[1] - '0'));
        if (value >= 60)
            return std::nullopt;
        // Each further field multiplies the total so far by 60, which serves both forms: "1:02:03"
        // goes 1, 62, 3723 and "2:05" goes 2, 125.
        total = checked(*total, 60, value);
        if (!total)
            return std::nullopt;
    }
    return total;
}

std::string in_quotes(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// Built from all_power_actions, so the error text lists a new action without a change here.
std::string action_names() {
    std::string names;
    for (PowerAction action : all_power_actions) {
        if (!names.empty())
            names += ", ";
        names += json_name(action);
    }
    return names;
}

Result<std::uint64_t> read_duration_option(std::string_view option, const std::string& text) {
    Result<std::uint64_t> seconds = parse_duration(text);
    if (!seconds)
        return make_error("--" + std::string(option) + ": " + seconds.error());
    return seconds;
}

bool is_start(std::string_view command) {
    return command == "start_countdown" || command == "start_specific_time" ||
           command == "start_idle_timer" || command == "start_after_program";
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower_ascii(x) == lower_ascii(y);
           });
}

// The user's programs going by `name`, from list_programs' answer.
Result<std::vector<RunningProgram>> programs_named(const CommandDispatch& dispatch, std::string_view name) {
    Result<Json> listed = dispatch("list_programs", Json::object());
    if (!listed)
        return Error{listed.error()};
    if (!listed->is_array())
        return make_error("unreadable list of programs");
    std::vector<RunningProgram> found;
    for (const Json& entry : *listed) {
        Result<RunningProgram> program = running_program_from_json(entry);
        if (!program)
            return Error{program.error()};
        if (program_goes_by(*program, name))
            found.push_back(std::move(*program));
    }
    return found;
}

// The refusal of a name that several programs go by: each with its process id, for --after-pid.
std::string several_programs_text(std::string_view name, const std::vector<RunningProgram>& programs,
                                  std::string_view language) {
    const bool english = uses_english_templates(language);
    std::string text =
        english ? "Several programs go by the name " + in_quotes(name) + "; choose one with --after-pid:\n"
                : "عدة برامج تحمل الاسم " + in_quotes(name) + "؛ اختر أحدها بـ --after-pid:\n";
    for (const RunningProgram& program : programs) {
        text += "  " + std::to_string(program.identity.pid) + "  " + program.name;
        if (!program.title.empty())
            text += "  (" + program.title + ")";
        text += "\n";
    }
    text.pop_back();
    return text;
}

// A refusal puts its text in the third member and leaves the second empty; successful answers do
// the reverse. The line break is added here, so callers pass the text without one.
CommandLineAnswer refused(std::string text) {
    return {k_exit_refused, {}, std::move(text) + "\n"};
}

} // namespace

Result<std::uint64_t> parse_duration(std::string_view text) {
    std::optional<std::uint64_t> seconds;
    std::string_view digits = text;
    // Digits alone are tried first, on a copy, so the other readers still see the whole text.
    // "90", "1:30" and "1m30s" all give 90. An empty text or a number past 64 bits falls through
    // to read_unit_groups, which refuses it as well.
    if (std::optional<std::uint64_t> whole = take_number(digits); whole && digits.empty())
        seconds = whole;
    else if (text.find(':') != std::string_view::npos)
        seconds = read_clock_form(text);
    else
        seconds = read_unit_groups(text);
    if (!seconds) {
        return make_error("invalid duration " + in_quotes(text) +
                          ": expected seconds (90), units (90s, 45m, 1h30m) or H:MM:SS");
    }
    // Zero is well formed in each notation ("0", "0s", "0:00"), so it is refused only here, with a
    // message of its own.
    if (*seconds == 0)
        return make_error("invalid duration " + in_quotes(text) + ": it must be longer than zero");
    return *seconds;
}

Result<std::string> parse_clock_time(std::string_view text) {
    std::string_view rest = text;
    // A plain flag and value rather than an optional, which GCC 12 takes for read before it is set at -O3.
    bool hours_read = false;
    std::uint64_t hours = 0;
    const std::size_t colon = text.find(':');
    // One or two characters before the colon allow both "7:30" and "07:30". With the colon
    // elsewhere or absent, hours_read stays false and the text is refused below.
    if (colon == 1 || colon == 2) {
        std::string_view hour_text = text.substr(0, colon);
        if (std::optional<std::uint64_t> number = take_number(hour_text); number && hour_text.empty()) {
            hours_read = true;
            hours = *number;
        }
        rest = text.substr(colon + 1);
    }
    // With exactly two digits, a first digit below 6 is enough to keep the minutes at 59 or less.
    // "12:30:00" fails on length, because the rest is "30:00".
    const bool minutes_read = rest.size() == 2 && is_digit(rest[0]) && is_digit(rest[1]) && rest[0] < '6';
    if (!hours_read || hours > 23 || !minutes_read)
        return make_error("invalid clock time " + in_quotes(text) +
                          ": expected HH:MM (24-hour, 00:00 to 23:59)");
    // The text is returned as typed, without padding: "7:30" stays "7:30".
    return std::string(text);
}

Result<CommandLineRequest> make_request(const CommandLineOptions& options) {
    // Each option that names what the launch does; two of them contradict each other.
    const std::pair<bool, std::string_view> operations[] = {
        {options.in.has_value(), "--in"},
        {options.at.has_value(), "--at"},
        {options.idle.has_value(), "--idle"},
        {options.after.has_value(), "--after"},
        {options.after_pid.has_value(), "--after-pid"},
        {options.postpone.has_value(), "--postpone"},
        {options.pause, "--pause"},
        {options.resume, "--resume"},
        {options.cancel, "--cancel"},
        {options.status, "--status"},
        {options.version, "--version"},
    };
    std::vector<std::string_view> chosen;
    for (const auto& [given, name] : operations)
        if (given)
            chosen.push_back(name);
    if (chosen.size() > 1)
        return make_error(std::string(chosen[0]) + " and " + std::string(chosen[1]) + " cannot be combined");

    CommandLineRequest request;
    if (options.action && !options.in && !options.at && !options.idle && !options.after && !options.after_pid)
        return make_error("--action goes with --in, --at, --idle, --after or --after-pid");
    if (options.json && !options.status)
        return make_error("--json goes with --status");
    if (options.action) {
        request.action = parse_power_action(*options.action);
        if (!request.action)
            return make_error("unknown action " + in_quotes(*options.action) + ": one of " + action_names());
    }

    using Kind = CommandLineRequest::Kind;
    if (chosen.empty())
        return request;
    request.kind = Kind::command;
    if (options.in) {
        Result<std::uint64_t> seconds = read_duration_option("in", *options.in);
        if (!seconds)
            return Error{seconds.error()};
        request.command = "start_countdown";
        request.seconds = *seconds;
    } else if (options.at) {
        Result<std::string> time = parse_clock_time(*options.at);
        if (!time)
            return make_error("--at: " + time.error());
        request.command = "start_specific_time";
        request.target_time = *time;
    } else if (options.idle) {
        Result<std::uint64_t> seconds = read_duration_option("idle", *options.idle);
        if (!seconds)
            return Error{seconds.error()};
        request.command = "start_idle_timer";
        request.seconds = *seconds;
    } else if (options.after) {
        if (options.after->empty())
            return make_error("--after: the program's name is empty");
        request.command = "start_after_program";
        request.program_name = *options.after;
    } else if (options.after_pid) {
        std::string_view digits = *options.after_pid;
        std::optional<std::uint64_t> pid = take_number(digits);
        if (!pid || !digits.empty() || *pid == 0 || *pid > std::numeric_limits<std::uint32_t>::max())
            return make_error("--after-pid: invalid process id " + in_quotes(*options.after_pid) +
                              ": expected a number from 1 to 4294967295");
        request.command = "start_after_program";
        request.pid = static_cast<std::uint32_t>(*pid);
    } else if (options.postpone) {
        Result<std::uint64_t> seconds = read_duration_option("postpone", *options.postpone);
        if (!seconds)
            return Error{seconds.error()};
        request.command = "postpone_timer";
        request.seconds = *seconds;
    } else if (options.pause) {
        request.command = "pause_timer";
    } else if (options.resume) {
        request.command = "resume_timer";
    } else if (options.cancel) {
        request.command = "cancel_timer";
    } else if (options.status) {
        request.kind = Kind::status;
        request.json = options.json;
    } else {
        request.kind = Kind::version;
    }
    return request;
}

WithoutProgram without_program(const CommandLineRequest& request) {
    using Kind = CommandLineRequest::Kind;
    switch (request.kind) {
    case Kind::none:
        return WithoutProgram::become_program;
    case Kind::version:
        return WithoutProgram::answer_here;
    case Kind::command:
        // Only a new timer gives a program something to do; the other timer options change a timer, and
        // without a program there is none.
        return is_start(request.command) ? WithoutProgram::start_in_background : WithoutProgram::not_running;
    case Kind::status:
        break;
    }
    // A status question also ends here: without a program there is no timer to report on.
    return WithoutProgram::not_running;
}

Json request_arguments(const CommandLineRequest& request, PowerAction last_action) {
    Json args = Json::object();
    if (request.command == "postpone_timer") {
        args["extraSeconds"] = request.seconds.value_or(0);
        return args;
    }
    if (request.command == "start_specific_time") {
        args["targetTime"] = request.target_time.value_or("");
    } else if (request.command == "start_after_program") {
        // The process that runs with this id now, whenever it started.
        args["pid"] = request.pid.value_or(0);
        args["startTime"] = nullptr;
    } else if (request.seconds)
        args["seconds"] = *request.seconds;
    if (is_start(request.command))
        args["action"] = std::string(json_name(request.action.value_or(last_action)));
    return args;
}

CommandLineAnswer answer_request(const CommandLineRequest& request, const CommandDispatch& dispatch,
                                 std::string_view language, PowerAction last_action) {
    using Kind = CommandLineRequest::Kind;
    if (request.kind != Kind::command && request.kind != Kind::status)
        return {};
    const bool status = request.kind == Kind::status;
    Json arguments = status ? Json::object() : request_arguments(request, last_action);
    if (request.program_name) {
        Result<std::vector<RunningProgram>> found = programs_named(dispatch, *request.program_name);
        if (!found)
            return refused(found.error());
        if (found->empty())
            return refused(uses_english_templates(language)
                               ? "No program named " + in_quotes(*request.program_name) + " is running"
                               : "لا يعمل أي برنامج باسم " + in_quotes(*request.program_name));
        if (found->size() > 1)
            return {k_exit_usage, {}, several_programs_text(*request.program_name, *found, language) + "\n"};
        // The one found, by its identity: should its id be another process's by now, the timer refuses.
        arguments["pid"] = found->front().identity.pid;
        arguments["startTime"] = found->front().identity.start_time;
    }
    Result<Json> answer =
        status ? dispatch("get_timer_state", arguments) : dispatch(request.command, arguments);
    if (!answer)
        return refused(answer.error());
    if (status && request.json)
        return {k_exit_ok, to_compact_json(*answer) + "\n", {}};
    // Every timer command answers the timer's state; it is reported as the status line.
    Result<TimerState> state = timer_state_from_json(*answer);
    if (!state)
        return status ? refused(state.error()) : CommandLineAnswer{};
    return {k_exit_ok, status_line(*state, language) + "\n", {}};
}

bool program_goes_by(const RunningProgram& program, std::string_view name) {
    std::string_view own = program.name;
    if (equal_ignoring_case(own, name))
        return true;
    constexpr std::string_view suffix = ".exe";
    return own.size() == name.size() + suffix.size() &&
           equal_ignoring_case(own.substr(name.size()), suffix) &&
           equal_ignoring_case(own.substr(0, name.size()), name);
}

Result<TimerState> timer_state_from_json(const Json& json) {
    const auto invalid = [] { return make_error("unreadable timer state"); };
    if (!json.is_object())
        return invalid();
    const auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = json.find(key);
        if (found == json.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    const auto number = [&](const char* key) -> std::optional<std::uint64_t> {
        auto found = json.find(key);
        if (found == json.end())
            return std::nullopt;
        Result<std::uint64_t> value = read_u64(*found);
        return value ? std::optional<std::uint64_t>(*value) : std::nullopt;
    };
    const auto is_null = [&](const char* key) {
        auto found = json.find(key);
        return found != json.end() && found->is_null();
    };

    TimerState state;
    const std::optional<TimerStatus> status = parse_timer_status(text("status").value_or(""));
    const std::optional<TimerMode> mode = parse_timer_mode(text("mode").value_or(""));
    const std::optional<PowerAction> action = parse_power_action(text("action").value_or(""));
    const std::optional<std::uint64_t> remaining = number("remaining_seconds");
    const std::optional<std::uint64_t> initial = number("initial_seconds");
    if (!status || !mode || !action || !remaining || !initial)
        return invalid();
    state.status = *status;
    state.mode = *mode;
    state.action = *action;
    state.remaining_seconds = *remaining;
    state.initial_seconds = *initial;
    if (std::optional<std::string> timestamp = text("target_timestamp")) {
        state.target = parse_rfc3339(*timestamp);
        if (!state.target)
            return invalid();
    } else if (!is_null("target_timestamp")) {
        return invalid();
    }
    if (std::optional<std::string> target = text("human_readable_target"))
        state.human_readable_target = *target;
    else if (!is_null("human_readable_target"))
        return invalid();
    if (std::optional<std::uint64_t> idle = number("current_idle_seconds"))
        state.current_idle_seconds = *idle;
    else if (!is_null("current_idle_seconds"))
        return invalid();
    // Absent in the answer of a program from before the timer that waits for a program.
    if (auto program = json.find("program"); program != json.end() && !program->is_null()) {
        Result<RunningProgram> read = running_program_from_json(*program);
        auto ended = program->find("ended");
        if (!read || ended == program->end() || !ended->is_boolean())
            return invalid();
        state.program = *read;
        state.program_ended = ended->get<bool>();
    }
    return state;
}

std::string status_line(const TimerState& state, std::string_view language) {
    const bool arabic = language == "ar";
    const std::string action = action_display_name(state.action, language);
    const std::string remaining = long_duration_text(state.remaining_seconds, language);
    const bool waiting = waits_for_program(state);
    switch (state.status) {
    case TimerStatus::idle:
        break;
    case TimerStatus::running:
        if (waiting)
            return after_program_text(state.action, state.program->name, language);
        if (state.mode == TimerMode::idle) {
            return arabic ? "متبقي " + remaining + " من عدم النشاط على " + action
                          : remaining + " idle remaining until " + action;
        }
        if (arabic) {
            std::string line = "متبقي " + remaining + " على " + action;
            return state.target ? line + "، الساعة " + clock_text(*state.target) : line;
        }
        return action + " in " + remaining + (state.target ? ", at " + clock_text(*state.target) : "");
    case TimerStatus::paused:
        if (waiting) {
            const std::string text = after_program_text(state.action, state.program->name, language);
            return arabic ? "متوقف مؤقتاً (" + text + ")" : "Paused (" + text + ")";
        }
        return arabic ? "متوقف مؤقتاً (متبقي " + remaining + " على " + action + ")"
                      : "Paused (" + remaining + " remaining until " + action + ")";
    case TimerStatus::completed:
        return arabic ? "اكتملت المهمة بنجاح" : "Task completed successfully";
    }
    return arabic ? "لا يوجد مؤقت نشط" : "No active timer";
}

} // namespace velmora
