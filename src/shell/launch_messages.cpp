#include "shell/launch_messages.h"

#include "core/json.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

enum class Takes { value, nothing };

struct Option {
    std::string_view name;
    Takes takes;
    // For --help: the value's name and the option's line; hidden options have no line.
    std::string_view value_name;
    std::string_view help;
};

constexpr Option k_options[] = {
    {"in", Takes::value, "DURATION", "Start a countdown of DURATION"},
    {"at", Takes::value, "HH:MM", "Start a timer that ends at the clock time HH:MM"},
    {"idle", Takes::value, "DURATION", "Start a timer that ends after DURATION without input"},
    {"after", Takes::value, "NAME", "Start a timer that ends a minute after the program NAME ends"},
    {"after-pid", Takes::value, "PID", "Start a timer that ends a minute after the process PID ends"},
    {"action", Takes::value, "ACTION", "What the new timer does when it ends"},
    {"pause", Takes::nothing, {}, "Pause the running timer"},
    {"resume", Takes::nothing, {}, "Resume the paused timer"},
    {"cancel", Takes::nothing, {}, "Cancel the timer"},
    {"postpone", Takes::value, "DURATION", "Add DURATION to the timer"},
    {"status", Takes::nothing, {}, "Print the timer's state in one line"},
    {"json", Takes::nothing, {}, "With --status: print the state as JSON"},
    {"version", Takes::nothing, {}, "Print the version"},
    {"help", Takes::nothing, {}, {}},
    {"background", Takes::nothing, {}, {}},
    {"exit", Takes::nothing, {}, {}},
    {"unregister", Takes::nothing, {}, {}},
    {"create-shortcut", Takes::value, {}, {}},
};

// Matches the whole name with its case, so an abbreviation finds nothing. The pointer leads into
// the constant table and stays valid.
const Option* find_option(std::string_view name) {
    for (const Option& option : k_options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

void set_value(CommandLineOptions& options, std::string_view name, std::string value) {
    if (name == "in")
        options.in = std::move(value);
    else if (name == "at")
        options.at = std::move(value);
    else if (name == "idle")
        options.idle = std::move(value);
    else if (name == "after")
        options.after = std::move(value);
    else if (name == "after-pid")
        options.after_pid = std::move(value);
    else if (name == "action")
        options.action = std::move(value);
    else
        options.postpone = std::move(value);
}

void set_value(LaunchArguments& launch, std::string_view name, std::string value) {
    if (name == "create-shortcut")
        launch.create_shortcut = std::move(value);
    else
        set_value(launch.options, name, std::move(value));
}

void set_flag(LaunchArguments& launch, std::string_view name) {
    CommandLineOptions& options = launch.options;
    if (name == "pause")
        options.pause = true;
    else if (name == "resume")
        options.resume = true;
    else if (name == "cancel")
        options.cancel = true;
    else if (name == "status")
        options.status = true;
    else if (name == "json")
        options.json = true;
    else if (name == "version")
        options.version = true;
    else if (name == "background")
        launch.background = true;
    else if (name == "exit")
        launch.exit = true;
    else if (name == "unregister")
        launch.unregister = true;
    else
        launch.help = true;
}

// Shared by the decoder and oversize_launch_answer, so a launch reads the same reason whichever of
// them refuses it.
std::string oversize_request_text() {
    return "the request is larger than " + std::to_string(k_launch_message_limit) + " bytes";
}

CommandLineAnswer usage_answer(std::string_view reason) {
    return {k_exit_usage, {}, "velmora: " + std::string(reason) + "\n"};
}

} // namespace

// Stops at the first error and returns no partial options. Options that contradict each other pass
// here; this function looks only at each argument's form.
Result<LaunchArguments> read_launch_arguments(const std::vector<std::string>& arguments) {
    LaunchArguments launch;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Accepted only as the last argument, because no positional arguments exist: "--status --"
        // is read, while "-- x" is refused naming x.
        if (argument == "--") {
            if (i + 1 < arguments.size())
                return make_error("unexpected argument '" + arguments[i + 1] + "'");
            break;
        }
        // An empty string and a lone "-" count as positional arguments and are refused too.
        if (!argument.starts_with("-") || argument == "-")
            return make_error("unexpected argument '" + argument + "'");
        if (!argument.starts_with("--"))
            return make_error("Unknown option " + argument);
        // Only the first '=' splits, so a value may contain more of them. For "--in=45m" it is at
        // index 4, and the name is the 2 characters from index 2.
        const std::size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option* option = find_option(name);
        // A flag with a value, such as "--status=1", is refused like an unknown name, and the
        // message shows the argument whole.
        if (option == nullptr || (option->takes == Takes::nothing && equals != std::string::npos))
            return make_error("Unknown option " + argument);
        if (option->takes == Takes::nothing) {
            set_flag(launch, name);
            continue;
        }
        // "--in=" sets an empty value, which differs from not giving the option at all.
        if (equals != std::string::npos) {
            set_value(launch, name, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken as it stands, even when it begins with dashes: "--in
            // --status" sets in to "--status". Advancing i keeps it from being read again as an
            // option.
            set_value(launch, name, arguments[++i]);
        } else {
            return make_error("Missing argument for --" + name);
        }
    }
    return launch;
}

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header is what lets other files link to this one and the next.
const std::string_view k_launch_summary =
    "Starts Velmora, or sets, changes and reads the timer of the running Velmora.";

const std::string_view k_launch_description =
    "DURATION is a number of seconds (90), units in the order h, m, s (90s, 45m, 1h30m), H:MM:SS\n"
    "(1:30:00) or M:SS (5:00).\n"
    "ACTION is one of shutdown, restart, sleep, hibernate, lock, sign_out, turn_off_display; without\n"
    "--action the last action used is taken.\n"
    "\n"
    "Examples:\n"
    "  velmora --in 45m --action sleep     sleep in 45 minutes\n"
    "  velmora --at 23:30                  the last action at 23:30\n"
    "  velmora --idle 1h30m --action lock  lock after 90 minutes without input\n"
    "  velmora --after ffmpeg              the last action a minute after ffmpeg ends\n"
    "  velmora --postpone 10m              move the running timer 10 minutes later\n"
    "  velmora --status --json             the timer's state as JSON\n"
    "\n"
    "--after takes the name of one of your running programs; when several run under that name, it lists\n"
    "them, and --after-pid takes the one you mean.\n"
    "\n"
    "Without an option Velmora starts, or brings its window forward. When Velmora is not running, --in,\n"
    "--at, --idle, --after and --after-pid start it in its tray and return once the timer runs; the other\n"
    "options start nothing.\n"
    "\n"
    "Exit codes: 0 done, 1 refused by the timer, 2 wrong options, 3 Velmora is not running (--status,\n"
    "--pause, --resume, --cancel, --postpone).";

std::string launch_help_text() {
    const auto column = [](const Option& option) {
        std::string left = "  --" + std::string(option.name);
        if (!option.value_name.empty())
            left += "=" + std::string(option.value_name);
        return left;
    };
    // The widest visible entry is "  --postpone=DURATION" with 21 characters, so the help texts
    // start after 25.
    std::size_t width = 0;
    for (const Option& option : k_options) {
        if (!option.help.empty())
            width = std::max(width, column(option).size());
    }
    // The larger of the two widths is used because resize would cut off a left part longer than
    // the column, and the -h line is not measured above.
    const auto line = [&](std::string left, std::string_view help) {
        left.resize(std::max(width, left.size()) + 4, ' ');
        return left + std::string(help) + "\n";
    };
    std::string text = "Usage:\n  velmora [OPTION\u2026] - " + std::string(k_launch_summary) + "\n\n";
    text += "Help Options:\n" + line("  -h, --help", "Show help options") + "\n";
    text += "Application Options:\n";
    for (const Option& option : k_options) {
        if (!option.help.empty())
            text += line(column(option), option.help);
    }
    return text + "\n" + std::string(k_launch_description) + "\n";
}

std::string serve_launch_message(std::string_view message, const LaunchService& service) {
    // Gathering the answer in a lambda lets each early return pass through the single encoding
    // step at the end.
    const auto answer = [&]() -> CommandLineAnswer {
        Result<std::vector<std::string>> arguments = decode_launch_request(message);
        if (!arguments)
            return usage_answer(arguments.error());
        Result<LaunchArguments> launch = read_launch_arguments(*arguments);
        if (!launch)
            return usage_answer(launch.error());
        // Checked before help and before any service call, so a mix with one of these two has no
        // effect on the running program.
        if (launch->unregister || launch->create_shortcut)
            return usage_answer("--unregister and --create-shortcut are not handed to a running Velmora");
        // Comes before make_request, so --help is answered even when the other options would be
        // refused.
        if (launch->help)
            return {k_exit_ok, launch_help_text(), {}};
        Result<CommandLineRequest> request = make_request(launch->options);
        if (!request)
            return usage_answer(request.error());
        using Kind = CommandLineRequest::Kind;
        // The kind is checked before the service is called: "--exit --status" is refused and the
        // program keeps running.
        if (launch->exit) {
            if (request->kind != Kind::none)
                return usage_answer("--exit goes alone");
            service.exit();
            return {};
        }
        switch (request->kind) {
        case Kind::none:
            // A program started in the background finds this one running: nothing to show.
            if (!launch->background)
                service.show();
            return {};
        case Kind::version:
            return {k_exit_ok, "Velmora " + service.version + "\n", {}};
        case Kind::command:
        case Kind::status:
            break;
        }
        return service.answer(*request);
    };
    return encode_launch_answer(answer());
}

// Applies no limit itself; the receiving side does. An empty list becomes [], which is a valid
// request and brings the window forward.
std::string encode_launch_request(const std::vector<std::string>& arguments) {
    return to_compact_json(Json(arguments));
}

std::string oversize_launch_answer() {
    return encode_launch_answer(usage_answer(oversize_request_text()));
}

// The size is checked before parsing and the count before copying, which bounds the work for one
// request. Both limits are inclusive: 65536 bytes and 64 arguments still pass.
Result<std::vector<std::string>> decode_launch_request(std::string_view message) {
    if (message.size() > k_launch_message_limit)
        return make_error(oversize_request_text());
    auto parsed = parse_json_strict(message);
    if (!parsed || !parsed->is_array())
        return make_error("the request is not a list of arguments");
    if (parsed->size() > k_launch_argument_limit)
        return make_error("the request has more than " + std::to_string(k_launch_argument_limit) +
                          " arguments");
    std::vector<std::string> arguments;
    for (const Json& argument : *parsed) {
        if (!argument.is_string())
            return make_error("the request is not a list of arguments");
        arguments.push_back(argument.get<std::string>());
    }
    return arguments;
}

std::string encode_launch_answer(const CommandLineAnswer& answer) {
    return to_compact_json(Json{{"exit", answer.exit_status}, {"out", answer.out}, {"err", answer.err}});
}

Result<CommandLineAnswer> decode_launch_answer(std::string_view message) {
    // One text covers each way an answer can be malformed, since the user can do nothing different
    // about them.
    const auto invalid = [] { return make_error("the running Velmora gave an unreadable answer"); };
    if (message.size() > k_launch_message_limit)
        return invalid();
    auto parsed = parse_json_strict(message);
    if (!parsed || !parsed->is_object())
        return invalid();
    const auto status = parsed->find("exit");
    const auto out = parsed->find("out");
    const auto err = parsed->find("err");
    // Each iterator is compared with end() before it is read, so the order of these conditions
    // matters.
    if (status == parsed->end() || !status->is_number_integer() || out == parsed->end() ||
        !out->is_string() || err == parsed->end() || !err->is_string())
        return invalid();
    // Read in a wide type and range-checked before narrowing: 4294967296 cast straight to a 32-bit
    // int would become 0 and pass for success.
    const auto code = status->get<long long>();
    if (code < 0 || code > 255)
        return invalid();
    return CommandLineAnswer{static_cast<int>(code), out->get<std::string>(), err->get<std::string>()};
}

} // namespace velmora
