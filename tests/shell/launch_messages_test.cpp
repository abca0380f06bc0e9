#include "shell/launch_messages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

TEST(ReadLaunchArguments, ReadsOptionsAsTheLinuxProgramsParserDoes) {
    const auto read = [](std::vector<std::string> arguments) { return read_launch_arguments(arguments); };

    auto countdown = read({"--in", "45m", "--action=sleep"});
    ASSERT_TRUE(countdown) << countdown.error();
    EXPECT_EQ(countdown->options.in, "45m");
    EXPECT_EQ(countdown->options.action, "sleep");
    EXPECT_FALSE(countdown->help);

    auto flags = read({"--status", "--json", "--"});
    ASSERT_TRUE(flags) << flags.error();
    EXPECT_TRUE(flags->options.status);
    EXPECT_TRUE(flags->options.json);

    // A value may itself start with a dash, as GLib takes the next argument whatever it is.
    auto last = read({"--postpone", "10m", "--postpone=-5"});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->options.postpone, "-5") << "the last one counts";
    EXPECT_TRUE(read({"--help"})->help);
    EXPECT_TRUE(read({})) << "no option: the launch shows the program";

    struct Refusal {
        std::vector<std::string> arguments;
        std::string error;
    };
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
        ASSERT_FALSE(result) << r.error;
        EXPECT_EQ(result.error(), r.error);
    }
}

TEST(LaunchMessages, RequestsAndAnswersReadBackAsSentAndAnythingElseIsRefusedUnread) {
    const std::vector<std::string> arguments{"--in", "45m", "--action", "sleep", "فيلمورا \"quoted\""};
    auto request = decode_launch_request(encode_launch_request(arguments));
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(*request, arguments);

    const CommandLineAnswer answer{k_exit_refused, "",
                                   "The timer's end would lie beyond the supported date range\n"};
    auto decoded = decode_launch_answer(encode_launch_answer(answer));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, answer);

    for (const std::string& bad :
         {std::string(k_launch_message_limit + 1, ' '), std::string("--status"),
          std::string(R"({"arguments":["--status"]})"), std::string(R"(["--in", 45])"),
          encode_launch_request(std::vector<std::string>(k_launch_argument_limit + 1, "x"))}) {
        EXPECT_FALSE(decode_launch_request(bad)) << bad.substr(0, 60);
    }
    for (const std::string& bad :
         {std::string(R"({"exit":0,"out":""})"), std::string(R"({"exit":300,"out":"","err":""})"),
          std::string(R"({"exit":"0","out":"","err":""})"), std::string("[]")}) {
        EXPECT_FALSE(decode_launch_answer(bad)) << bad;
    }
}

} // namespace
} // namespace velmora::testing
