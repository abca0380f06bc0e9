#pragma once

// The program's command line without the toolkit: reading lengths of time and clock times, turning the
// options given into one request, running a request through the command table's dispatch, and the one-line
// status texts. The shell parses the arguments into CommandLineOptions and prints the answer.

#include "core/json.h"
#include "core/result.h"
#include "platform/power_action.h"
#include "timer/timer_engine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Exit codes of a launch with options.
inline constexpr int k_exit_ok = 0;
inline constexpr int k_exit_refused = 1;
inline constexpr int k_exit_usage = 2;
inline constexpr int k_exit_not_running = 3;

// A length of time in whole seconds: "90" (seconds), unit groups in the order h, m, s ("90s", "45m",
// "1h30m", "1h0m5s"), "H:MM:SS" or "M:SS". Zero, and lengths beyond 64 bits of seconds, are refused.
Result<std::uint64_t> parse_duration(std::string_view text);

// A 24-hour time of day "H:MM" or "HH:MM", returned as given (the timer reads the same form).
Result<std::string> parse_clock_time(std::string_view text);

// The options of one launch, as given: values are still unread text.
struct CommandLineOptions {
    std::optional<std::string> in;
    std::optional<std::string> at;
    std::optional<std::string> idle;
    // A program's name, and a process id.
    std::optional<std::string> after;
    std::optional<std::string> after_pid;
    std::optional<std::string> action;
    std::optional<std::string> postpone;
    bool pause = false;
    bool resume = false;
    bool cancel = false;
    bool status = false;
    bool json = false;
    bool version = false;
};

struct CommandLineRequest {
    enum class Kind {
        // No option: the launch shows the program.
        none,
        // A timer command of the command table.
        command,
        // The timer's state, as a line or (json) as get_timer_state answers it.
        status,
        version,
    };
    Kind kind = Kind::none;
    // For Kind::command: the command table's name.
    std::string command;
    // The command's seconds (start_countdown, start_idle_timer) or extraSeconds (postpone_timer).
    std::optional<std::uint64_t> seconds;
    // start_specific_time's targetTime.
    std::optional<std::string> target_time;
    // The start commands' action; without one the stored last action is used.
    std::optional<PowerAction> action;
    bool json = false;
    // start_after_program's program: by process id, or by name (found among the user's programs when the
    // request is answered).
    std::optional<std::uint32_t> pid;
    std::optional<std::string> program_name;

    friend bool operator==(const CommandLineRequest&, const CommandLineRequest&) = default;
};

// Checks the options against each other and reads their values. Errors are usage texts for standard error.
Result<CommandLineRequest> make_request(const CommandLineOptions& options);

// The command's argument object; `last_action` stands in for a start command's missing action. A program
// named by its name has no process id yet: answer_request finds it first.
Json request_arguments(const CommandLineRequest& request, PowerAction last_action);

// What a launch prints and the code it exits with.
struct CommandLineAnswer {
    int exit_status = k_exit_ok;
    // Each ends with a line break when not empty.
    std::string out;
    std::string err;

    friend bool operator==(const CommandLineAnswer&, const CommandLineAnswer&) = default;
};

using CommandDispatch = std::function<Result<Json>(std::string_view name, const Json& args)>;

// What a launch with a request does when no program is running.
enum class WithoutProgram {
    // No option: the launch becomes the program and shows its window.
    become_program,
    // A timer option: the program is started in its tray, in a process of its own apart from the launch, and
    // the launch hands its request to it.
    start_in_background,
    // Nothing runs that the request could read or change: the launch says k_not_running_text, exits with
    // k_exit_not_running and starts nothing.
    not_running,
    // The launch answers by itself (--version).
    answer_here,
};

WithoutProgram without_program(const CommandLineRequest& request);

inline constexpr std::string_view k_not_running_text = "Velmora is not running";

// Runs a command or status request through `dispatch`, with the stored language and last action. A refused
// command answers its own text with k_exit_refused. A program named by --after is looked up through
// list_programs first: none of that name is refused (k_exit_refused), several are listed and refused as a
// usage error (k_exit_usage), and nothing is started. Other kinds answer nothing.
CommandLineAnswer answer_request(const CommandLineRequest& request, const CommandDispatch& dispatch,
                                 std::string_view language, PowerAction last_action);

// Whether `program` goes by `name`: the same name, ignoring ASCII case, with or without ".exe".
bool program_goes_by(const RunningProgram& program, std::string_view name);

// Reads get_timer_state's answer back into a snapshot.
Result<TimerState> timer_state_from_json(const Json& json);

// One line about the timer: Arabic when the language is exactly "ar", English otherwise, in the wording of
// the tray's tooltip ("SHUT DOWN in 29 mins, 58 secs, at 11:00 PM", "No active timer").
std::string status_line(const TimerState& state, std::string_view language);

} // namespace velmora
