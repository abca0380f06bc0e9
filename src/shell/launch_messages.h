#pragma once

// A launch's options read from its arguments without a toolkit, and the messages by which a later launch
// hands them to the running program and gets its answer back. The Windows program reads its command line with
// these; the Linux program reads it with GLib's option parser, whose texts these follow.

#include "core/result.h"
#include "shell/command_line.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct LaunchArguments {
    CommandLineOptions options;
    // --help: the launch prints the options and ends.
    bool help = false;
};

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

} // namespace velmora
