#include "shell/background_launch.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

CommandLineRequest start_after(const char* name) {
    CommandLineOptions options;
    options.after = name;
    return make_request(options).value();
}

CommandLineRequest status_request() {
    CommandLineOptions options;
    options.status = true;
    return make_request(options).value();
}

const CommandLineAnswer refused{k_exit_refused, {}, "No program named 'x' is running\n"};
const CommandLineAnswer done{k_exit_ok, "SHUT DOWN when x ends\n", {}};

// Only a program that a launch started for a new timer ends, only for that launch's own request, and only
// when that request left no timer running.
TEST(BackgroundLaunch, EndsOnlyAfterTheRefusedTimerItWasStartedFor) {
    struct Case {
        const char* name;
        bool started_for_a_launch;
        CommandLineRequest request;
        CommandLineAnswer answer;
        TimerStatus status;
        bool ends;
    };
    const Case cases[] = {
        {"refused start, nothing runs", true, start_after("x"), refused, TimerStatus::idle, true},
        {"refused start after an earlier timer completed", true, start_after("x"), refused,
         TimerStatus::completed, true},
        {"refused start while a timer runs", true, start_after("x"), refused, TimerStatus::running, false},
        {"started timer", true, start_after("x"), done, TimerStatus::running, false},
        {"first request is not a new timer", true, status_request(), refused, TimerStatus::idle, false},
        {"started by the user", false, start_after("x"), refused, TimerStatus::idle, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackgroundLaunch launch(c.started_for_a_launch);
        EXPECT_EQ(launch.ends_program(c.request, c.answer, c.status), c.ends);
        EXPECT_FALSE(launch.ends_program(start_after("x"), refused, TimerStatus::idle))
            << "a later request never";
    }
}

} // namespace
} // namespace velmora
