#pragma once

// A launch's options read from its arguments without a toolkit, and the messages by which a later launch
// hands them to the running program and gets its answer back. The Windows program reads its command line with
// these; the Linux program reads it with GLib's option parser, whose texts these follow.

#include "core/result.h"
#include "shell/command_line.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct LaunchArguments {
    CommandLineOptions options;
    // --help: the launch prints the options and ends.
    bool help = false;
    // The hidden options, which --help does not show: the program and its installer give them.
    // --background: a program started by a launch with a timer option, in its tray only; it ends quietly when
    // another program runs already.
    bool background = false;
    // --exit: the running program ends as the tray's Exit ends it, and the launch returns once it has gone.
    bool exit = false;
    // --unregister: takes out of the system what the program put there (its autostart entry, the scheduler's
    // entries of its timer and tasks), and ends; the uninstaller runs it.
    bool unregister = false;
    // --create-shortcut PATH: writes a shortcut to this program, with its application id, and ends; the
    // installer runs it for the Start menu.
    std::optional<std::string> create_shortcut;
};

// The summary and the closing text of --help, shared by both programs.
extern const std::string_view k_launch_summary;
extern const std::string_view k_launch_description;

// The whole --help text of a program without a toolkit, laid out as the Linux program's GLib prints it.
std::string launch_help_text();

// Reads the arguments after the program's name: "--in=45m" or "--in 45m" for the options with a value, the
// flags alone, "--" ending the options. Errors: "Unknown option --x", "Missing argument for --in",
// "unexpected argument 'x'".
Result<LaunchArguments> read_launch_arguments(const std::vector<std::string>& arguments);

// The largest request or answer either side accepts, in bytes; anything larger is refused unread.
inline constexpr std::size_t k_launch_message_limit = 64 * 1024;
// The most arguments a request may carry.
inline constexpr std::size_t k_launch_argument_limit = 64;

// A later launch's request: its arguments as a JSON array of strings.
std::string encode_launch_request(const std::vector<std::string>& arguments);
// The request's arguments, or why it is refused: too large, not JSON, not an array of at most
// k_launch_argument_limit strings.
Result<std::vector<std::string>> decode_launch_request(std::string_view message);

// The program's answer: {"exit": code, "out": text, "err": text}.
std::string encode_launch_answer(const CommandLineAnswer& answer);
Result<CommandLineAnswer> decode_launch_answer(std::string_view message);

// The answer to a request larger than k_launch_message_limit, which is refused unread.
std::string oversize_launch_answer();

// What the running program does for a later launch's request.
struct LaunchService {
    // A launch without options: bring the window forward.
    std::function<void()> show;
    // --exit: end as the tray's Exit does (the answer goes out before the program has gone).
    std::function<void()> exit;
    // A timer command or --status, answered as answer_request answers it.
    std::function<CommandLineAnswer(const CommandLineRequest&)> answer;
    // What --version prints after "Velmora ".
    std::string version;
};

// The running program's side of the hand-over: reads a request (any bytes a client sent) and gives the
// encoded answer. A request that is not readable, or whose options are wrong, answers k_exit_usage with the
// reason and changes nothing.
std::string serve_launch_message(std::string_view message, const LaunchService& service);

} // namespace velmora
