#include "core/atomic_file.h"
#include "fakes/timer_rig.h"
#include "timer/texts.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::timer_rig_start;
using testing::TimerRig;
using Reason = ProcessRefusal::Reason;

constexpr std::uint32_t k_render_pid = 4242;
constexpr std::uint64_t k_render_start = 777'000;

// A timer waiting for "render" (process 4242), with notifications on and the mirror switched on, so that
// a wrongly registered entry would show.
class AfterProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig.store_settings(TimerRig::settings_with(true, true));
        rig.process_watch.start(k_render_pid, "render", k_render_start, "Scene 4 – 12%");
    }

    void start_waiting() {
        Result<TimerState> started =
            rig.operations.start_after_program(k_render_pid, k_render_start, PowerAction::hibernate);
        ASSERT_TRUE(started) << started.error();
    }

    bool waiting() { return waits_for_program(rig.engine()) && rig.engine().status == TimerStatus::running; }

    TimerRig rig;
};

TEST_F(AfterProgramTest, WaitsWhileTheProgramRunsThenActsAMinuteAfterItEndsWithTheWarningAtOnce) {
    rig.scheduler.put_entry(TaskQueryInfo{std::string(timer_mirror_name), "soon", "Ready"});
    Result<TimerState> started =
        rig.operations.start_after_program(k_render_pid, k_render_start, PowerAction::hibernate);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(to_compact_json(to_json(*started)),
              R"({"status":"running","mode":"after_program","action":"hibernate","remaining_seconds":60,)"
              R"("initial_seconds":60,"target_timestamp":null,"human_readable_target":"When render ends",)"
              R"("current_idle_seconds":null,"program":{"pid":4242,"start_time":777000,"name":"render",)"
              R"("title":"Scene 4 – 12%","ended":false}})");
    EXPECT_TRUE(rig.keep_awake.held());
    EXPECT_TRUE(rig.scheduler.registrations().empty()) << "nothing to mirror before the program ends";
    EXPECT_EQ(rig.scheduler.entry(std::string(timer_mirror_name)), std::nullopt)
        << "the replaced timer's entry would still act";
    EXPECT_EQ(
        read_whole_file(rig.schedule_path()),
        "{\n  \"mode\": \"after_program\",\n  \"action\": \"hibernate\",\n  \"target_time_str\": null,\n"
        "  \"target_timestamp\": null,\n  \"initial_seconds\": 60,\n  \"is_daily\": false,\n"
        "  \"created_at\": \"2025-03-01T21:59:30+03:00\",\n"
        "  \"program\": {\n    \"pid\": 4242,\n    \"start_time\": 777000,\n    \"name\": \"render\"\n  "
        "}\n}");

    // Hours of waiting: no countdown, no warning, no action.
    rig.tick(3 * 3600);
    EXPECT_TRUE(waiting());
    EXPECT_EQ(rig.engine().remaining_seconds, 60u);
    EXPECT_TRUE(rig.notifications.warnings().empty());
    EXPECT_TRUE(rig.power.calls().empty());

    rig.process_watch.end(k_render_pid);
    rig.tick();
    const TimerState ended = rig.timer.snapshot();
    EXPECT_TRUE(ended.program_ended);
    EXPECT_EQ(ended.status, TimerStatus::running);
    EXPECT_EQ(ended.remaining_seconds, 60u);
    ASSERT_TRUE(ended.target);
    EXPECT_EQ(ended.target->instant, rig.clock.now() + 60s);
    ASSERT_EQ(rig.notifications.warnings().size(), 1u) << "the warning comes with the last minute";
    EXPECT_EQ(rig.notifications.warnings()[0].body, "HIBERNATE in 60 secs");
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path())) << "a restart has no program to wait for";

    rig.tick(59);
    EXPECT_TRUE(rig.power.calls().empty());
    rig.tick();
    EXPECT_EQ(rig.engine().status, TimerStatus::completed);
    EXPECT_EQ(rig.power.calls(),
              (std::vector<testing::FakePowerActions::Call>{{PowerAction::hibernate, false}}));
    EXPECT_FALSE(rig.keep_awake.held());
    EXPECT_FALSE(rig.notifications.showing());
    EXPECT_TRUE(rig.scheduler.registrations().empty()) << "never mirrored";
}

// Pause, resume and cancel in each phase; whatever happens to the program meanwhile, a paused or cancelled
// timer never acts, and a resumed one acts only a full warning's time after it is resumed.
TEST_F(AfterProgramTest, PauseResumeAndCancelInEitherPhase) {
    struct Case {
        const char* name;
        std::function<void(TimerRig&)> steps;
        bool acts;
        // Passes after the steps during which nothing may act yet.
        std::uint64_t quiet_passes = 59;
    };
    const auto end_render = [](TimerRig& r) { r.process_watch.end(k_render_pid); };
    const std::vector<Case> cases{
        {"cancelled while waiting",
         [&](TimerRig& r) {
             r.operations.cancel();
             end_render(r);
         },
         false},
        {"cancelled in the last minute",
         [&](TimerRig& r) {
             end_render(r);
             r.tick(30);
             r.operations.cancel();
         },
         false},
        {"paused while waiting, the program ends, never resumed",
         [&](TimerRig& r) {
             r.operations.pause();
             end_render(r);
         },
         false},
        {"paused while waiting, resumed after the program ended: the minute starts at the resume",
         [&](TimerRig& r) {
             r.operations.pause();
             end_render(r);
             r.tick(600);
             ASSERT_TRUE(r.operations.resume());
             EXPECT_TRUE(r.timer.snapshot().program_ended);
             EXPECT_EQ(r.timer.snapshot().remaining_seconds, 60u);
         },
         true},
        {"paused and resumed while it runs: waiting again",
         [&](TimerRig& r) {
             r.operations.pause();
             EXPECT_FALSE(std::filesystem::exists(r.schedule_path())) << "a paused timer is not restored";
             ASSERT_TRUE(r.operations.resume());
             EXPECT_TRUE(std::filesystem::exists(r.schedule_path())) << "saved again";
             r.tick(100);
             EXPECT_FALSE(r.timer.snapshot().program_ended);
             end_render(r);
         },
         true},
        {"paused in the last minute and resumed: warned again",
         [&](TimerRig& r) {
             end_render(r);
             r.tick(50);
             r.operations.pause();
             EXPECT_FALSE(r.notifications.showing());
             r.tick(300);
             ASSERT_TRUE(r.operations.resume());
             r.tick();
             EXPECT_EQ(r.notifications.warnings().size(), 2u);
         },
         true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerRig run;
        run.store_settings(TimerRig::settings_with(false, false));
        run.process_watch.start(k_render_pid, "render", k_render_start);
        ASSERT_TRUE(run.operations.start_after_program(k_render_pid, k_render_start, PowerAction::shutdown));
        run.tick(5);
        c.steps(run);
        run.tick(c.quiet_passes);
        EXPECT_TRUE(run.power.calls().empty()) << "nothing acts too early";
        run.tick(3600);
        EXPECT_EQ(run.power.calls().size(), c.acts ? 1u : 0u);
    }
}

TEST_F(AfterProgramTest, PostponeIsRefusedWhileWaitingAndMovesTheLastMinute) {
    start_waiting();
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        rig.store_settings(TimerRig::settings_with(true, true, language));
        Result<TimerState> refused = rig.commands.postpone_timer(600);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), postpone_while_waiting_text("render", language));
        EXPECT_TRUE(waiting());
    }
    EXPECT_EQ(postpone_while_waiting_text("render", "en"),
              "The timer waits for render to end; it can be postponed once the program has ended");
    rig.operations.pause();
    EXPECT_FALSE(rig.operations.postpone(600)) << "nor while paused before the program ended";

    ASSERT_TRUE(rig.operations.resume());
    rig.process_watch.end(k_render_pid);
    rig.tick(10);
    ASSERT_TRUE(rig.notifications.showing());
    Result<TimerState> postponed = rig.operations.postpone(600);
    ASSERT_TRUE(postponed) << postponed.error();
    EXPECT_EQ(postponed->remaining_seconds, 651u) << "51 s were left";
    EXPECT_FALSE(rig.notifications.showing());
    EXPECT_TRUE(rig.scheduler.registrations().empty()) << "a program's last minute is not mirrored";
    EXPECT_FALSE(std::filesystem::exists(rig.schedule_path()));
    rig.tick(650);
    EXPECT_TRUE(rig.power.calls().empty());
    rig.tick();
    EXPECT_EQ(rig.power.calls().size(), 1u);
}

TEST_F(AfterProgramTest, RefusedStartsSayWhyAndChangeNothing) {
    rig.process_watch.start(7, "kworker/0:1");
    rig.process_watch.refuse(7, Reason::system_process);
    rig.process_watch.start(8, "backup");
    rig.process_watch.refuse(8, Reason::other_user);
    rig.process_watch.start(9, "locked");
    rig.process_watch.refuse(9, Reason::cannot_watch, "Permission denied");
    ASSERT_TRUE(rig.operations.start_countdown(600, PowerAction::restart));
    const TimerState before = rig.timer.snapshot();
    const auto saved = read_whole_file(rig.schedule_path());

    struct Case {
        std::uint32_t pid;
        std::optional<std::uint64_t> start_time;
        std::string language;
        std::string text;
    };
    const std::vector<Case> cases{
        {31337, std::nullopt, "en", "The chosen program (process 31337) is no longer running"},
        {k_render_pid, k_render_start + 1, "en", "The chosen program (process 4242) is no longer running"},
        {k_render_pid, k_render_start + 1, "ar", "البرنامج المختار (العملية 4242) لم يعد قيد التشغيل"},
        {7, std::nullopt, "en", "The process 7 is part of the system and cannot be watched"},
        {8, std::nullopt, "en", "The program process 8 belongs to another user"},
        {8, std::nullopt, "ar", "البرنامج العملية 8 يخص مستخدماً آخر"},
        {9, std::nullopt, "en", "The program process 9 cannot be watched: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rig.store_settings(TimerRig::settings_with(false, false, c.language));
        Result<TimerState> refused =
            rig.commands.start_after_program(c.pid, c.start_time, PowerAction::shutdown);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.text);
        EXPECT_EQ(rig.timer.snapshot(), before);
        EXPECT_EQ(read_whole_file(rig.schedule_path()), saved);
    }
    EXPECT_EQ(rig.process_watch.watches_taken(), 0u);
    EXPECT_EQ(process_refusal_text({Reason::this_program, 1, {}, {}}, "en"),
              "Velmora cannot wait for itself to end");
    EXPECT_EQ(process_refusal_text({Reason::other_user, 105, "backup", {}}, "en"),
              "The program backup (process 105) belongs to another user");
}

TEST_F(AfterProgramTest, ARestartWaitsAgainOnlyForTheSameProcess) {
    start_waiting();
    struct Case {
        const char* name;
        std::optional<std::uint64_t> running_start_time;
        bool restored;
    };
    const std::vector<Case> cases{
        {"the same process still runs", k_render_start, true},
        {"its id is another process's now", k_render_start + 5, false},
        {"it has ended", std::nullopt, false},
    };
    const auto saved = read_whole_file(rig.schedule_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(rig.schedule_path(), std::ios::binary | std::ios::trunc) << *saved;
        TimerRig later(rig.data.dir(), rig.zone, timer_rig_start() + 1h);
        if (c.running_start_time)
            later.process_watch.start(k_render_pid, "render", *c.running_start_time);

        const std::optional<TimerState> restored = later.operations.restore_timer();
        EXPECT_EQ(restored.has_value(), c.restored);
        EXPECT_EQ(std::filesystem::exists(later.schedule_path()), c.restored);
        later.tick(120);
        if (c.restored) {
            EXPECT_EQ(restored->mode, TimerMode::after_program);
            EXPECT_EQ(restored->action, PowerAction::hibernate);
            EXPECT_EQ(restored->program->name, "render");
            EXPECT_TRUE(waits_for_program(later.engine()));
            later.process_watch.end(k_render_pid);
            later.tick(61);
            EXPECT_EQ(later.power.calls().size(), 1u);
        } else {
            EXPECT_EQ(later.engine().status, TimerStatus::idle);
            EXPECT_TRUE(later.power.calls().empty());
        }
    }
}

TEST(AfterProgramFile, ReadsTheProgramAndKeepsTheOtherModesAsTheyWere) {
    ActiveSchedule waiting;
    waiting.mode = TimerMode::after_program;
    waiting.action = PowerAction::sleep;
    waiting.initial_seconds = 60;
    waiting.program = RunningProgram{{12, 34}, "ffmpeg", {}};
    Result<ActiveSchedule> read = parse_active_schedule(active_schedule_file_text(waiting));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, waiting);

    ActiveSchedule countdown;
    countdown.target_timestamp = "2025-03-01T22:09:30+03:00";
    countdown.initial_seconds = 600;
    EXPECT_EQ(active_schedule_file_text(countdown).find("program"), std::string::npos)
        << "the other modes keep their seven keys";

    const std::string base = R"({"mode":"after_program","action":"sleep","initial_seconds":60,"program":)";
    EXPECT_TRUE(parse_active_schedule(base + "null}")) << "no program: read, and the restore drops it";
    EXPECT_EQ(parse_active_schedule(base + R"({"pid":12,"name":"ffmpeg"}})").error(),
              "invalid value for `program`: missing field `start_time`");
    EXPECT_EQ(parse_active_schedule(base + R"({"pid":-1,"start_time":3,"name":"x"}})").error(),
              "invalid value for `program`: invalid value for `pid`: expected a whole number from 0 to "
              "4294967295, found -1");
}

} // namespace
} // namespace velmora
