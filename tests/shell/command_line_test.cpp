#include "core/local_time.h"
#include "shell/command_line.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

// Three forms are read: bare seconds, numbers with units, and parts separated by colons. Anything
// else is refused as a whole; no leading part of the text is used.
TEST(ParseDuration, ReadsEachFormAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> seconds; // nothing: refused
    };
    // With two colon parts the first is minutes, so 5:00 is 300 seconds, while 1:30:00 is 3600 +
    // 1800 = 5400. The first part may be large, as in 100:00:00, but later ones need two digits
    // below 60. Units must go from larger to smaller without repeats. For the limit,
    // 5124095576030431 hours would still fit in 64 bits with 15 seconds to spare, so the row with
    // one hour more is the first to overflow.
    const Case cases[] = {
        {"90", 90},
        {"1", 1},
        {"90s", 90},
        {"45m", 2700},
        {"2h", 7200},
        {"1h30m", 5400},
        {"1h0m5s", 3605},
        {"1m30s", 90},
        {"1:30:00", 5400},
        {"5:00", 300},
        {"0:01", 1},
        {"100:00:00", 360000},
        {"18446744073709551615", 18446744073709551615ULL},
        // zero
        {"0", std::nullopt},
        {"0s", std::nullopt},
        {"0h0m", std::nullopt},
        {"0:00:00", std::nullopt},
        // beyond 64 bits of seconds
        {"18446744073709551616", std::nullopt},
        {"5124095576030432h", std::nullopt},
        {"307445734561825861m", std::nullopt},
        {"5124095576030432:00:00", std::nullopt},
        // not a duration
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1.5h", std::nullopt},
        {"m", std::nullopt},
        {"5x", std::nullopt},
        {"5H", std::nullopt},
        {"30m1h", std::nullopt},
        {"1h1h", std::nullopt},
        {"1h30", std::nullopt},
        {"1:3", std::nullopt},
        {"1:60", std::nullopt},
        {"1:00:60", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {":30", std::nullopt},
        {"1:", std::nullopt},
        {"1::00", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<std::uint64_t> seconds = parse_duration(c.text);
        // Both sides must agree before either is read: past this line, a row with a value has a
        // parsed result and a row without one has an error.
        ASSERT_EQ(seconds.ok(), c.seconds.has_value()) << (seconds ? "" : seconds.error());
        // A refusal must quote the text it was given. The rest of the wording is left open here,
        // because a zero duration gets a different reason from an unreadable one.
        if (c.seconds)
            EXPECT_EQ(*seconds, *c.seconds);
        else
            EXPECT_NE(seconds.error().find(std::string("'") + c.text + "'"), std::string::npos)
                << seconds.error();
    }
}

// Hours run from 0 to 23 with one or two digits, minutes from 00 to 59 with exactly two.
TEST(ParseClockTime, ReadsTwentyFourHourTimesOfDay) {
    for (const char* text : {"0:00", "7:05", "07:05", "23:59", "12:30"}) {
        SCOPED_TRACE(text);
        Result<std::string> time = parse_clock_time(text);
        ASSERT_TRUE(time.ok());
        // The text comes back as typed: 7:05 is not padded to 07:05.
        EXPECT_EQ(*time, text);
    }
    // The last two rows are valid times in other notations, a 12-hour clock and a full timestamp,
    // and are refused all the same.
    for (const char* text : {"24:00", "12:60", "7:5", "123:00", "12", "12:300", "ab:cd", "", ":30", "-1:00",
                             "11:00 PM", "2026-12-14T23:00:00Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_clock_time(text).ok());
    }
}

// Starts from default options and lets the caller set a few, so everything else counts as not
// given. The parameter is a plain function pointer, which means the lambdas passed in cannot
// capture anything.
CommandLineOptions with(void (*set)(CommandLineOptions&)) {
    CommandLineOptions options;
    set(options);
    return options;
}

CommandLineRequest expected(CommandLineRequest::Kind kind, std::string command = {},
                            std::optional<std::uint64_t> seconds = {}, std::optional<std::string> time = {},
                            std::optional<PowerAction> action = {}, bool json = false) {
    return {kind, std::move(command), seconds, std::move(time), action, json, {}, {}};
}

TEST(MakeRequest, TurnsEachOptionIntoItsCommandAndSaysWhatItDoesWithoutAProgram) {
    using Kind = CommandLineRequest::Kind;
    using W = WithoutProgram;
    struct Case {
        const char* name;
        CommandLineOptions options;
        CommandLineRequest request;
        // Only a new timer may start the program; the options that change or read a timer find none.
        WithoutProgram without;
    };
    const Case cases[] = {
        {"nothing", {}, CommandLineRequest{}, W::become_program},
        {"countdown with action", with([](auto& o) { o.in = "30m", o.action = "sleep"; }),
         expected(Kind::command, "start_countdown", 1800, std::nullopt, PowerAction::sleep, false),
         W::start_in_background},
        {"countdown without action", with([](auto& o) { o.in = "90"; }),
         expected(Kind::command, "start_countdown", 90, std::nullopt, std::nullopt, false),
         W::start_in_background},
        {"clock time", with([](auto& o) { o.at = "23:00", o.action = "turn_off_display"; }),
         expected(Kind::command, "start_specific_time", std::nullopt, "23:00", PowerAction::turn_off_display,
                  false),
         W::start_in_background},
        {"idle", with([](auto& o) { o.idle = "1h", o.action = "sign_out"; }),
         expected(Kind::command, "start_idle_timer", 3600, std::nullopt, PowerAction::sign_out, false),
         W::start_in_background},
        {"postpone", with([](auto& o) { o.postpone = "10m"; }),
         expected(Kind::command, "postpone_timer", 600, std::nullopt, std::nullopt, false), W::not_running},
        {"pause", with([](auto& o) { o.pause = true; }), expected(Kind::command, "pause_timer"),
         W::not_running},
        {"resume", with([](auto& o) { o.resume = true; }), expected(Kind::command, "resume_timer"),
         W::not_running},
        {"cancel", with([](auto& o) { o.cancel = true; }), expected(Kind::command, "cancel_timer"),
         W::not_running},
        {"status", with([](auto& o) { o.status = true; }), expected(Kind::status), W::not_running},
        {"status as JSON", with([](auto& o) { o.status = o.json = true; }),
         expected(Kind::status, "", std::nullopt, std::nullopt, std::nullopt, true), W::not_running},
        {"version", with([](auto& o) { o.version = true; }), expected(Kind::version), W::answer_here},
        {"after a program by name", with([](auto& o) { o.after = "ffmpeg", o.action = "sleep"; }),
         [] {
             CommandLineRequest r = expected(Kind::command, "start_after_program", std::nullopt, std::nullopt,
                                             PowerAction::sleep);
             r.program_name = "ffmpeg";
             return r;
         }(),
         W::start_in_background},
        {"after a process id", with([](auto& o) { o.after_pid = "4294967295"; }),
         [] {
             CommandLineRequest r = expected(Kind::command, "start_after_program");
             r.pid = 4294967295u;
             return r;
         }(),
         W::start_in_background},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<CommandLineRequest> request = make_request(c.options);
        ASSERT_TRUE(request.ok()) << request.error();
        EXPECT_EQ(*request, c.request);
        EXPECT_EQ(without_program(*request), c.without);
    }
}

TEST(MakeRequest, RefusesContradictionsAndUnreadableValues) {
    struct Case {
        CommandLineOptions options;
        const char* error;
    };
    const Case cases[] = {
        {with([](auto& o) { o.in = "5m", o.at = "23:00"; }), "--in and --at cannot be combined"},
        {with([](auto& o) { o.idle = "5m", o.pause = true; }), "--idle and --pause cannot be combined"},
        {with([](auto& o) { o.pause = o.resume = true; }), "--pause and --resume cannot be combined"},
        {with([](auto& o) { o.status = o.cancel = true; }), "--cancel and --status cannot be combined"},
        {with([](auto& o) { o.status = o.version = true; }), "--status and --version cannot be combined"},
        {with([](auto& o) { o.postpone = "5m", o.in = "5m"; }), "--in and --postpone cannot be combined"},
        {with([](auto& o) { o.action = "sleep"; }),
         "--action goes with --in, --at, --idle, --after or --after-pid"},
        {with([](auto& o) { o.postpone = "5m", o.action = "sleep"; }),
         "--action goes with --in, --at, --idle, --after or --after-pid"},
        {with([](auto& o) { o.json = true; }), "--json goes with --status"},
        {with([](auto& o) { o.in = "5m", o.json = true; }), "--json goes with --status"},
        {with([](auto& o) { o.in = "5m", o.action = "Sleep"; }),
         "unknown action 'Sleep': one of shutdown, restart, sleep, hibernate, lock, sign_out, "
         "turn_off_display"},
        {with([](auto& o) { o.in = "5m", o.action = "sleep_now"; }),
         "unknown action 'sleep_now': one of shutdown, restart, sleep, hibernate, lock, sign_out, "
         "turn_off_display"},
        {with([](auto& o) { o.in = "0"; }), "--in: invalid duration '0': it must be longer than zero"},
        {with([](auto& o) { o.idle = "soon"; }),
         "--idle: invalid duration 'soon': expected seconds (90), units (90s, 45m, 1h30m) or H:MM:SS"},
        {with([](auto& o) { o.postpone = "-1"; }),
         "--postpone: invalid duration '-1': expected seconds (90), units (90s, 45m, 1h30m) or H:MM:SS"},
        {with([](auto& o) { o.at = "25:00"; }),
         "--at: invalid clock time '25:00': expected HH:MM (24-hour, 00:00 to 23:59)"},
        {with([](auto& o) { o.after = "ffmpeg", o.after_pid = "12"; }),
         "--after and --after-pid cannot be combined"},
        {with([](auto& o) { o.after = ""; }), "--after: the program's name is empty"},
        {with([](auto& o) { o.after_pid = "0"; }),
         "--after-pid: invalid process id '0': expected a number from 1 to 4294967295"},
        {with([](auto& o) { o.after_pid = "4294967296"; }),
         "--after-pid: invalid process id '4294967296': expected a number from 1 to 4294967295"},
        {with([](auto& o) { o.after_pid = "12ab"; }),
         "--after-pid: invalid process id '12ab': expected a number from 1 to 4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Result<CommandLineRequest> request = make_request(c.options);
        ASSERT_FALSE(request.ok());
        EXPECT_EQ(request.error(), c.error);
    }
}

// Takes the value without looking at the outcome, so the literal passed in must be a valid RFC
// 3339 time including its offset.
LocalDateTime at(const char* text) {
    return parse_rfc3339(text).value();
}

// Builds a timer state whose dependent fields agree with each other, so the tests state only what
// differs. Without a target, the readable target text stays unset as well.
TimerState state(TimerStatus status, TimerMode mode, PowerAction action, std::uint64_t remaining,
                 std::optional<LocalDateTime> target = std::nullopt) {
    TimerState state;
    state.status = status;
    state.mode = mode;
    state.action = action;
    state.remaining_seconds = remaining;
    // Kept two above the remaining time so that the fields never hold the same number: 1798
    // remaining gives 1800 initial. A mix-up between them would then show when states are
    // compared.
    state.initial_seconds = remaining + 2;
    state.target = target;
    if (target)
        state.human_readable_target = format_clock_12h(*target);
    // Only idle timers carry an idle count; in the other modes the field keeps its default.
    if (mode == TimerMode::idle)
        state.current_idle_seconds = 12;
    return state;
}

TimerState waiting_for(std::string name, TimerStatus status, bool ended = false) {
    TimerState waiting = state(status, TimerMode::after_program, PowerAction::shutdown, 60);
    waiting.program = RunningProgram{{4242, 99}, std::move(name), "Scene 4"};
    waiting.program_ended = ended;
    return waiting;
}

TEST(StatusLine, DescribesEachTimerStateInBothLanguages) {
    struct Case {
        TimerState state;
        const char* english;
        const char* arabic;
    };
    const LocalDateTime eleven = at("2026-12-14T23:00:00+01:00");
    const Case cases[] = {
        {TimerState{}, "No active timer", "لا يوجد مؤقت نشط"},
        {waiting_for("ffmpeg", TimerStatus::running), "SHUT DOWN when ffmpeg ends",
         "إيقاف التشغيل عند انتهاء ffmpeg"},
        {waiting_for("ffmpeg", TimerStatus::paused), "Paused (SHUT DOWN when ffmpeg ends)",
         "متوقف مؤقتاً (إيقاف التشغيل عند انتهاء ffmpeg)"},
        {state(TimerStatus::running, TimerMode::countdown, PowerAction::shutdown, 1798, eleven),
         "SHUT DOWN in 29 mins, 58 secs, at 11:00 PM",
         "متبقي 29 دقيقة و 58 ثانية على إيقاف التشغيل، الساعة 11:00 PM"},
        {state(TimerStatus::running, TimerMode::specific_time, PowerAction::sleep, 3601, eleven),
         "SLEEP in 1 hour, 1 sec, at 11:00 PM",
         "متبقي ساعة واحدة و ثانية واحدة على وضع السكون، الساعة 11:00 PM"},
        {state(TimerStatus::running, TimerMode::idle, PowerAction::lock, 120),
         "2 mins idle remaining until LOCK", "متبقي دقيقتين من عدم النشاط على قفل الشاشة"},
        {state(TimerStatus::paused, TimerMode::countdown, PowerAction::restart, 600),
         "Paused (10 mins remaining until RESTART)", "متوقف مؤقتاً (متبقي 10 دقائق على إعادة التشغيل)"},
        {state(TimerStatus::completed, TimerMode::countdown, PowerAction::hibernate, 0),
         "Task completed successfully", "اكتملت المهمة بنجاح"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(status_line(c.state, "en"), c.english);
        // Any language but Arabic reads English, as the tray's refreshed texts do.
        EXPECT_EQ(status_line(c.state, "fr"), c.english);
        EXPECT_EQ(status_line(c.state, "ar"), c.arabic);
    }
}

TEST(TimerStateFromJson, ReadsBackWhatGetTimerStateAnswers) {
    const TimerState states[] = {
        TimerState{},
        state(TimerStatus::running, TimerMode::countdown, PowerAction::shutdown, 1798,
              at("2026-12-14T23:00:00+01:00")),
        state(TimerStatus::running, TimerMode::idle, PowerAction::turn_off_display, 300),
        state(TimerStatus::paused, TimerMode::specific_time, PowerAction::sign_out, 50),
        waiting_for("render", TimerStatus::running),
        waiting_for("render", TimerStatus::running, true),
    };
    for (const TimerState& original : states) {
        Result<TimerState> read = timer_state_from_json(to_json(original));
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, original);
    }
    Json broken = to_json(TimerState{});
    broken["status"] = "sleeping";
    EXPECT_FALSE(timer_state_from_json(broken).ok());
    broken = to_json(TimerState{});
    broken.erase("remaining_seconds");
    EXPECT_FALSE(timer_state_from_json(broken).ok());
    EXPECT_FALSE(timer_state_from_json(Json::array()).ok());
}

// A command table stand-in: records the calls and answers with a state, or refuses.
struct RecordingDispatch {
    // Name and arguments of each call, in the order received.
    std::vector<std::pair<std::string, Json>> calls;
    // Holds either a state as JSON or an error. It is read when a call arrives, so a test may
    // change it between requests.
    Result<Json> answer = to_json(TimerState{});

    // The returned function refers to this object by pointer, so it must not be used after the
    // object is gone.
    CommandDispatch dispatch() {
        return [this](std::string_view name, const Json& args) {
            // Both are copied into the list, because the name is only a view and the arguments
            // only a reference, neither guaranteed to last beyond the call.
            calls.emplace_back(std::string(name), args);
            return answer;
        };
    }
};

// Unwraps the request without checking it, so the options set must form a valid combination.
CommandLineRequest request_for(void (*set)(CommandLineOptions&)) {
    return make_request(with(set)).value();
}

// Checks what crosses the boundary to the command table: the command's name and the exact argument
// object, key spelling included. Commands that take no values still receive an empty object.
TEST(AnswerRequest, SendsTheCommandTableItsArgumentsAndPrintsTheResultingState) {
    struct Case {
        CommandLineRequest request;
        const char* command;
        Json args;
    };
    // The clock time is passed on as typed, while durations go out as seconds. Only the three
    // commands that start a timer carry an action, and postponing has its own key for the added
    // time.
    const Case cases[] = {
        {request_for([](auto& o) { o.in = "30m", o.action = "sleep"; }), "start_countdown",
         Json::parse(R"({"seconds":1800,"action":"sleep"})")},
        // Without --action the stored last action is taken.
        {request_for([](auto& o) { o.in = "30m"; }), "start_countdown",
         Json::parse(R"({"seconds":1800,"action":"hibernate"})")},
        {request_for([](auto& o) { o.at = "7:30"; }), "start_specific_time",
         Json::parse(R"({"targetTime":"7:30","action":"hibernate"})")},
        {request_for([](auto& o) { o.idle = "5m", o.action = "lock"; }), "start_idle_timer",
         Json::parse(R"({"seconds":300,"action":"lock"})")},
        {request_for([](auto& o) { o.postpone = "10m"; }), "postpone_timer",
         Json::parse(R"({"extraSeconds":600})")},
        {request_for([](auto& o) { o.pause = true; }), "pause_timer", Json::object()},
        {request_for([](auto& o) { o.resume = true; }), "resume_timer", Json::object()},
        {request_for([](auto& o) { o.cancel = true; }), "cancel_timer", Json::object()},
        {request_for([](auto& o) { o.status = true; }), "get_timer_state", Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RecordingDispatch table;
        // Every command gets the same reply, a paused timer with 60 seconds left, so the printed
        // line is the same in every row: it comes from the reply, not from the request.
        table.answer = to_json(state(TimerStatus::paused, TimerMode::countdown, PowerAction::sleep, 60));
        // The last argument plays the stored last action. It is hibernate here, which explains the
        // rows that name no action; rows with one keep their own.
        const CommandLineAnswer answer =
            answer_request(c.request, table.dispatch(), "en", PowerAction::hibernate);
        // One request makes exactly one call. The check also protects the element access that
        // follows.
        ASSERT_EQ(table.calls.size(), 1u);
        EXPECT_EQ(table.calls[0].first, c.command);
        EXPECT_EQ(table.calls[0].second, c.args);
        // Success means exit code 0, the status line with a line break for standard output, and
        // nothing for standard error.
        EXPECT_EQ(answer, (CommandLineAnswer{0, "Paused (1 min remaining until SLEEP)\n", ""}));
    }
}

// --after finds the program among the user's programs first, and starts nothing unless exactly one goes by
// that name.
TEST(AnswerRequest, AfterANameFindsTheOneProgramOfThatName) {
    const auto program = [](std::uint32_t pid, const char* name, const char* title) {
        return to_json(RunningProgram{{pid, pid * 10u}, name, title});
    };
    const Json listed = Json::array({program(10, "blender", ""), program(11, "FFmpeg.exe", ""),
                                     program(12, "render.sh", "A"), program(13, "render.sh", "B")});
    const TimerState waiting = waiting_for("FFmpeg.exe", TimerStatus::running);
    struct Case {
        const char* name;
        const char* language;
        CommandLineAnswer answer;
    };
    const Case cases[] = {
        {"ffmpeg", "en", {0, "SHUT DOWN when FFmpeg.exe ends\n", ""}},
        {"ffmpeg.EXE", "en", {0, "SHUT DOWN when FFmpeg.exe ends\n", ""}},
        {"ffmpe", "en", {1, "", "No program named 'ffmpe' is running\n"}},
        {"ffmpe", "ar", {1, "", "لا يعمل أي برنامج باسم 'ffmpe'\n"}},
        {"render.sh",
         "en",
         {2, "",
          "Several programs go by the name 'render.sh'; choose one with --after-pid:\n  12  render.sh  (A)\n"
          "  13  render.sh  (B)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, Json>> calls;
        const CommandDispatch dispatch = [&](std::string_view command, const Json& args) -> Result<Json> {
            calls.emplace_back(std::string(command), args);
            return command == "list_programs" ? listed : to_json(waiting);
        };
        const std::string name = c.name;
        CommandLineOptions options;
        options.after = name;
        EXPECT_EQ(answer_request(make_request(options).value(), dispatch, c.language, PowerAction::shutdown),
                  c.answer);
        ASSERT_GE(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, "list_programs");
        if (c.answer.exit_status == 0) {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1], (std::pair<std::string, Json>{"start_after_program",
                                                              Json::parse(R"({"pid":11,"startTime":110,)"
                                                                          R"("action":"shutdown"})")}));
        } else {
            EXPECT_EQ(calls.size(), 1u) << "nothing started";
        }
    }

    // By process id, the process that runs with it now.
    RecordingDispatch table;
    table.answer = to_json(waiting);
    CommandLineOptions by_pid;
    by_pid.after_pid = "4242";
    by_pid.action = "lock";
    static_cast<void>(
        answer_request(make_request(by_pid).value(), table.dispatch(), "en", PowerAction::shutdown));
    ASSERT_EQ(table.calls.size(), 1u);
    EXPECT_EQ(table.calls[0].second, Json::parse(R"({"pid":4242,"startTime":null,"action":"lock"})"));
}

// Uses a single table for four requests and changes its reply along the way.
TEST(AnswerRequest, PrintsTheStateAsJsonAndRefusalsOnStandardError) {
    const TimerState running = state(TimerStatus::running, TimerMode::countdown, PowerAction::sleep, 1800,
                                     at("2026-12-14T23:00:00+01:00"));
    RecordingDispatch table;
    table.answer = to_json(running);
    // Arabic is requested, yet the JSON is the state's own compact form: the language affects only
    // the readable line.
    EXPECT_EQ(answer_request(request_for([](auto& o) { o.status = o.json = true; }), table.dispatch(), "ar",
                             PowerAction::shutdown),
              (CommandLineAnswer{0, to_compact_json(to_json(running)) + "\n", ""}));
    // The same state without the JSON option: 1800 seconds is 30 minutes, and the target adds the
    // clock time.
    EXPECT_EQ(answer_request(request_for([](auto& o) { o.status = true; }), table.dispatch(), "ar",
                             PowerAction::shutdown),
              (CommandLineAnswer{0, "متبقي 30 دقيقة على وضع السكون، الساعة 11:00 PM\n", ""}));

    // From here on the table refuses. The refusal's text goes to standard error with a line break,
    // standard output stays empty and the exit code becomes 1.
    table.answer = make_error("No paused timer to resume");
    EXPECT_EQ(answer_request(request_for([](auto& o) { o.resume = true; }), table.dispatch(), "en",
                             PowerAction::shutdown),
              (CommandLineAnswer{1, "", "No paused timer to resume\n"}));

    // Nothing to send for a plain launch or --version.
    table.calls.clear();
    // A default request returns the default answer without calling the table, although the table
    // is still set to refuse. The list was emptied just before, so any entry would come from this
    // request.
    EXPECT_EQ(answer_request(CommandLineRequest{}, table.dispatch(), "en", PowerAction::shutdown),
              CommandLineAnswer{});
    EXPECT_TRUE(table.calls.empty());
}

} // namespace
} // namespace velmora::testing
