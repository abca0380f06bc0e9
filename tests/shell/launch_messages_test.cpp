/*
 * Follows a command line from its arguments to its answer. The arguments are read into options, or
 * encoded as a request, served by a LaunchService and answered with an exit status and two texts.
 * The serving test sends encoded text in and decodes what comes out, so it covers both codecs as
 * well as the decision of which callback to run. Refusals are compared by their exact wording.
 */
#include "shell/launch_messages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

TEST(ReadLaunchArguments, ReadsOptionsAsTheLinuxProgramsParserDoes) {
    const auto read = [](std::vector<std::string> arguments) { return read_launch_arguments(arguments); };

    // A value may follow as the next argument or after an equals sign; both forms are read here in
    // one line.
    auto countdown = read({"--in", "45m", "--action=sleep"});
    ASSERT_TRUE(countdown) << countdown.error();
    EXPECT_EQ(countdown->options.in, "45m");
    EXPECT_EQ(countdown->options.action, "sleep");
    EXPECT_FALSE(countdown->help);

    // The closing "--" ends the options and is not itself counted as an argument.
    auto flags = read({"--status", "--json", "--"});
    ASSERT_TRUE(flags) << flags.error();
    EXPECT_TRUE(flags->options.status);
    EXPECT_TRUE(flags->options.json);

    // A value may itself start with a dash, as GLib takes the next argument whatever it is.
    auto last = read({"--postpone", "10m", "--postpone=-5"});
    // Reading keeps the text as it stands: "-5" is accepted here, and whether it makes sense as a
    // duration is not judged at this stage.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->options.postpone, "-5") << "the last one counts";
    EXPECT_TRUE(read({"--help"})->help);
    EXPECT_TRUE(read({})) << "no option: the launch shows the program";

    auto hidden =
        read({"--create-shortcut", "C:\\Start Menu\\Velmora.lnk", "--unregister", "--exit", "--background"});
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_EQ(hidden->create_shortcut, "C:\\Start Menu\\Velmora.lnk");
    EXPECT_TRUE(hidden->unregister && hidden->exit && hidden->background);

    struct Refusal {
        std::vector<std::string> arguments;
        std::string error;
    };
    // A flag given a value is reported with its whole text, as in --pause=now. After "--" even a
    // known option such as --cancel is a plain argument, and so is a lone dash.
    const Refusal refusals[] = {
        {{"--frobnicate"}, "Unknown option --frobnicate"},
        {{"-s"}, "Unknown option -s"},
        {{"--pause=now"}, "Unknown option --pause=now"},
        {{"--in"}, "Missing argument for --in"},
        {{"some-file"}, "unexpected argument 'some-file'"},
        {{"--status", "--", "--cancel"}, "unexpected argument '--cancel'"},
        {{"-"}, "unexpected argument '-'"},
    };
    for (const Refusal& r : refusals) {
        auto result = read(r.arguments);
        // Stops at a case that was wrongly accepted, since the next line reads its error.
        ASSERT_FALSE(result) << r.error;
        EXPECT_EQ(result.error(), r.error);
    }
}

TEST(LaunchMessages, RequestsAndAnswersReadBackAsSentAndAnythingElseIsRefusedUnread) {
    // The last argument mixes Arabic letters with quotation marks, so both UTF-8 and escaping have
    // to survive the round trip.
    const std::vector<std::string> arguments{"--in", "45m", "--action", "sleep", "فيلمورا \"quoted\""};
    auto request = decode_launch_request(encode_launch_request(arguments));
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(*request, arguments);

    // The empty output and the final line break have to come back unchanged too.
    const CommandLineAnswer answer{k_exit_refused, "",
                                   "The timer's end would lie beyond the supported date range\n"};
    auto decoded = decode_launch_answer(encode_launch_answer(answer));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, answer);

    // In order: one byte over the size limit, bare text, an object around the list, a number among
    // the arguments, and one argument more than allowed. The last is well formed, so only the
    // count can refuse it.
    for (const std::string& bad :
         {std::string(k_launch_message_limit + 1, ' '), std::string("--status"),
          std::string(R"({"arguments":["--status"]})"), std::string(R"(["--in", 45])"),
          encode_launch_request(std::vector<std::string>(k_launch_argument_limit + 1, "x"))}) {
        EXPECT_FALSE(decode_launch_request(bad)) << bad.substr(0, 60);
    }
    // In order: no err member, a status out of range, a status given as text, and a list in place
    // of the object.
    for (const std::string& bad :
         {std::string(R"({"exit":0,"out":""})"), std::string(R"({"exit":300,"out":"","err":""})"),
          std::string(R"({"exit":"0","out":"","err":""})"), std::string("[]")}) {
        EXPECT_FALSE(decode_launch_answer(bad)) << bad;
    }
}

TEST(ServeLaunchMessage, AnswersEachRequestAndRefusesWrongOnesWithoutActing) {
    struct Case {
        std::string message;
        CommandLineAnswer answer;
        // What the program was asked to do: "show", "exit", the answered command, or nothing.
        std::string acted;
    };
    // The text the command callback returns below. A case that expects it shows that the answer
    // came from that callback.
    const std::string state_line = "SHUT DOWN in 45 mins\n";
    const Case cases[] = {
        {encode_launch_request({}), {}, "show"},
        {encode_launch_request({"--background"}), {}, ""},
        {encode_launch_request({"--version"}), {k_exit_ok, "Velmora 1.0.0\n", {}}, ""},
        {encode_launch_request({"--in", "45m", "--action", "sleep"}),
         {k_exit_ok, state_line, {}},
         "start_countdown"},
        {encode_launch_request({"--status", "--json"}), {k_exit_ok, state_line, {}}, "status"},
        {encode_launch_request({"--exit"}), {}, "exit"},
        {encode_launch_request({"--exit", "--cancel"}),
         {k_exit_usage, {}, "velmora: --exit goes alone\n"},
         ""},
        {encode_launch_request({"--frobnicate"}),
         {k_exit_usage, {}, "velmora: Unknown option --frobnicate\n"},
         ""},
        {encode_launch_request({"--unregister"}),
         {k_exit_usage,
          {},
          "velmora: --unregister and --create-shortcut are not handed to a running Velmora\n"},
         ""},
        {"--status", {k_exit_usage, {}, "velmora: the request is not a list of arguments\n"}, ""},
        {std::string(k_launch_message_limit + 1, '['),
         {k_exit_usage, {}, "velmora: the request is larger than 65536 bytes\n"},
         ""},
    };
    // Each case gets a new acted, so an empty one at the end means that none of the three
    // callbacks ran.
    for (const Case& c : cases) {
        std::string acted;
        const LaunchService service{[&] { acted = "show"; }, [&] { acted = "exit"; },
                                    [&](const CommandLineRequest& request) {
                                        // Status requests are told by their kind and the others by
                                        // their command name, so both can be compared as one text.
                                        acted = request.kind == CommandLineRequest::Kind::status
                                                    ? "status"
                                                    : request.command;
                                        return CommandLineAnswer{k_exit_ok, state_line, {}};
                                    },
                                    "1.0.0"};
        auto answer = decode_launch_answer(serve_launch_message(c.message, service));
        ASSERT_TRUE(answer) << c.message.substr(0, 60);
        EXPECT_EQ(*answer, c.answer) << c.message.substr(0, 60);
        EXPECT_EQ(acted, c.acted) << c.message.substr(0, 60);
    }

    // A wrong value is refused by the same rules as on the program's own command line.
    auto zero = decode_launch_answer(serve_launch_message(encode_launch_request({"--in", "0"}), {}));
    // The service passed here has no callbacks, and calling an empty std::function would throw.
    // The duration "0" therefore has to be refused before any of them is needed.
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->exit_status, k_exit_usage);
}

TEST(LaunchHelpText, ListsEveryShownOptionWithItsValueAndNoHiddenOne) {
    const std::string help = launch_help_text();
    for (const char* shown : {"--in=DURATION", "--at=HH:MM", "--idle=DURATION", "--action=ACTION", "--pause",
                              "--resume", "--cancel", "--postpone=DURATION", "--status", "--json",
                              "--version", "-h, --help", "Exit codes: 0 done"})
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
    // The search is for the text anywhere in the help. "--exit" does not match the line "Exit
    // codes", which has a capital and no dashes.
    for (const char* hidden : {"--background", "--exit", "--unregister", "--create-shortcut"})
        EXPECT_EQ(help.find(hidden), std::string::npos) << hidden;
}

} // namespace
} // namespace velmora::testing
