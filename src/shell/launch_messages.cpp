#include "shell/launch_messages.h"

#include "core/json.h"

#include <utility>

namespace velmora {

namespace {

enum class Takes { value, nothing };

struct Option {
    std::string_view name;
    Takes takes;
};

constexpr Option k_options[] = {
    {"in", Takes::value},       {"at", Takes::value},        {"idle", Takes::value},
    {"action", Takes::value},   {"postpone", Takes::value},  {"pause", Takes::nothing},
    {"resume", Takes::nothing}, {"cancel", Takes::nothing},  {"status", Takes::nothing},
    {"json", Takes::nothing},   {"version", Takes::nothing}, {"help", Takes::nothing},
};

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
    else if (name == "action")
        options.action = std::move(value);
    else
        options.postpone = std::move(value);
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
    else
        launch.help = true;
}

} // namespace

Result<LaunchArguments> read_launch_arguments(const std::vector<std::string>& arguments) {
    LaunchArguments launch;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            if (i + 1 < arguments.size())
                return make_error("unexpected argument '" + arguments[i + 1] + "'");
            break;
        }
        if (!argument.starts_with("-") || argument == "-")
            return make_error("unexpected argument '" + argument + "'");
        if (!argument.starts_with("--"))
            return make_error("Unknown option " + argument);
        const std::size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option* option = find_option(name);
        if (option == nullptr || (option->takes == Takes::nothing && equals != std::string::npos))
            return make_error("Unknown option " + argument);
        if (option->takes == Takes::nothing) {
            set_flag(launch, name);
            continue;
        }
        if (equals != std::string::npos) {
            set_value(launch.options, name, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            set_value(launch.options, name, arguments[++i]);
        } else {
            return make_error("Missing argument for --" + name);
        }
    }
    return launch;
}

std::string encode_launch_request(const std::vector<std::string>& arguments) {
    return to_compact_json(Json(arguments));
}

Result<std::vector<std::string>> decode_launch_request(std::string_view message) {
    if (message.size() > k_launch_message_limit)
        return make_error("the request is larger than " + std::to_string(k_launch_message_limit) + " bytes");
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
    const auto invalid = [] { return make_error("the running Velmora gave an unreadable answer"); };
    if (message.size() > k_launch_message_limit)
        return invalid();
    auto parsed = parse_json_strict(message);
    if (!parsed || !parsed->is_object())
        return invalid();
    const auto status = parsed->find("exit");
    const auto out = parsed->find("out");
    const auto err = parsed->find("err");
    if (status == parsed->end() || !status->is_number_integer() || out == parsed->end() ||
        !out->is_string() || err == parsed->end() || !err->is_string())
        return invalid();
    const auto code = status->get<long long>();
    if (code < 0 || code > 255)
        return invalid();
    return CommandLineAnswer{static_cast<int>(code), out->get<std::string>(), err->get<std::string>()};
}

} // namespace velmora
