#include "core/json.h"
#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_window.h"
#include "fakes/test_app.h"
#include "settings/app_settings.h"
#include "shell/command_table.h"
#include "tasks/scheduled_task.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The channel's vocabulary, in its documented order.
constexpr std::array<std::string_view, 32> documented_commands{"start_countdown",
                                                               "start_specific_time",
                                                               "start_idle_timer",
                                                               "start_after_program",
                                                               "pause_timer",
                                                               "resume_timer",
                                                               "postpone_timer",
                                                               "cancel_timer",
                                                               "get_timer_state",
                                                               "list_programs",
                                                               "get_settings",
                                                               "save_settings",
                                                               "get_tasks",
                                                               "save_tasks",
                                                               "add_or_update_task",
                                                               "delete_task",
                                                               "toggle_task",
                                                               "run_task_now",
                                                               "trigger_immediate_action",
                                                               "get_volume",
                                                               "set_volume",
                                                               "step_volume_down",
                                                               "set_screen_off_lock",
                                                               "toggle_screen_off_lock",
                                                               "get_screen_off_lock_state",
                                                               "send_notification",
                                                               "show_window",
                                                               "close_window",
                                                               "minimize_window",
                                                               "drag_window",
                                                               "set_always_on_top",
                                                               "get_idle_time"};

// Compared as text with the output of to_compact_json, so key order, the absence of spaces and the
// explicit nulls all count. The two raw literals join into one string at compile time; the first
// ends in a comma so that the joined text stays valid JSON.
constexpr std::string_view initial_timer_state =
    R"({"status":"idle","mode":"countdown","action":"shutdown","remaining_seconds":0,"initial_seconds":0,)"
    R"("target_timestamp":null,"human_readable_target":null,"current_idle_seconds":null})";

// The wording for a key that is present but does not decode. Key vol, command set_volume and
// reason R give "invalid args `vol` for command `set_volume`: R".
std::string invalid(std::string_view key, std::string_view command, const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason;
}

// The wording for a key that is absent. This differs from a key holding null: start_countdown
// without seconds ends here, while "seconds":null is a value of the wrong type and gets the text
// of invalid().
std::string missing(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

// The task reader's own reason for an unknown action name.
std::string tasks_reason_for_action_fly() {
    // error() is taken without a check, so the record must stay one that task_from_json refuses.
    // Asking the reader keeps the expected reason in step with its wording, and leaves only the
    // wrapping around it fixed by the test.
    return task_from_json(Json::parse(R"({"id":"1","title":"t","action":"fly"})")).error();
}

// Folds both outcomes into one string, so a single EXPECT_EQ covers them and a mismatch prints the
// real error. A test that expects a call to go through compares with "<success>".
std::string error_of(const Result<Json>& result) {
    return result ? "<success>" : result.error();
}

// A file that cannot be opened gives nullopt and an empty one gives "", so the two stay distinct
// in comparisons.
std::optional<std::string> file_text(const std::filesystem::path& path) {
    // Binary mode keeps line ends untranslated; the text is compared character by character with
    // settings_file_text.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Takes the value without looking at the error, so the text passed in has to be valid JSON.
Json parse(std::string_view text) {
    return parse_json_strict(text).value();
}

class CommandTableTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the table receives a finished
    // app and is gone before it. GoogleTest makes a new fixture for each test, so timer state and
    // recorded calls do not carry over.
    TestApp t;
    CommandTable table{t.app};
};

TEST_F(CommandTableTest, AnswersEveryDocumentedNameInOrder) {
    // The order is part of the check: ElementsAreArray fails on a swapped pair as well as on a
    // missing or additional name.
    auto names = CommandTable::command_names();
    EXPECT_THAT(std::vector<std::string_view>(names.begin(), names.end()),
                ::testing::ElementsAreArray(documented_commands));
    for (std::string_view name : documented_commands) {
        SCOPED_TRACE(std::string(name));
        // Null arguments are enough to tell a known name from an unknown one. A command with
        // required keys answers with a missing-key error and one without them may really run
        // against the fakes; either outcome passes, as only the "not found" text is ruled out.
        auto result = table.dispatch(name, Json());
        EXPECT_NE(error_of(result), "command " + std::string(name) + " not found");
    }
}

TEST_F(CommandTableTest, RejectsNamesThatAreNotExactlyListed) {
    // Near misses of one real name: other case, a trailing or leading space, camel case and
    // hyphens, then an empty and an unlisted name. They hold the lookup to an exact match without
    // trimming or case folding.
    for (std::string_view name : {"Get_Timer_State", "GET_TIMER_STATE", "get_timer_state ",
                                  " get_timer_state", "getTimerState", "get-timer-state", "", "quit"}) {
        SCOPED_TRACE("name: '" + std::string(name) + "'");
        // The name is echoed unchanged, so the empty name gives "command  not found" with two
        // spaces in a row.
        EXPECT_EQ(error_of(table.dispatch(name, Json::object())),
                  "command " + std::string(name) + " not found");
    }
    EXPECT_THAT(t.window.calls(), IsEmpty());
}

// The views point at string literals, which live for the whole program. The expected text is
// assembled at run time, so it needs a string that owns it.
struct ArgumentCase {
    std::string_view command;
    std::string_view args;
    std::string expected_error;
};

// Every case is a call whose arguments decide the outcome on their own; a case that ends in the command's
// own answer passed decoding. Decoded left to right: the first missing or bad argument is the one reported.
std::vector<ArgumentCase> argument_cases() {
    const std::string actions_reason =
        "expected one of `shutdown`, `restart`, `sleep`, `hibernate`, `lock`, `sign_out`, `turn_off_display`";
    return {
        {"start_countdown", R"({"seconds":90.5,"action":"shutdown"})",
         invalid("seconds", "start_countdown", read_u64(Json(90.5)).error())},
        {"start_countdown", R"({"seconds":-5,"action":"shutdown"})",
         invalid("seconds", "start_countdown", read_u64(Json(-5)).error())},
        {"start_countdown", R"({"seconds":"5","action":"shutdown"})",
         invalid("seconds", "start_countdown", read_u64(Json("5")).error())},
        {"start_countdown", R"({"seconds":null,"action":"shutdown"})",
         invalid("seconds", "start_countdown", read_u64(Json()).error())},
        {"start_countdown", R"({"action":"shutdown"})", missing("start_countdown", "seconds")},
        {"start_countdown", R"(null)", missing("start_countdown", "seconds")},
        {"start_countdown", R"([1800,"shutdown"])", missing("start_countdown", "seconds")},
        {"start_countdown", R"({"seconds":18446744073709551615,"action":"shutdown","extra":1})",
         "The timer's end would lie beyond the supported date range"},
        {"set_volume", R"({"vol":4294967296})",
         invalid("vol", "set_volume", read_u32(Json(std::uint64_t{4294967296})).error())},
        {"set_volume", R"({"vol":4294967295})", "<success>"},
        {"step_volume_down", R"({"step":-1})",
         invalid("step", "step_volume_down", read_u32(Json(-1)).error())},
        {"step_volume_down", R"({"step":10})", missing("step_volume_down", "minVol")},
        {"postpone_timer", R"({"extra_seconds":300})", missing("postpone_timer", "extraSeconds")},
        {"postpone_timer", R"({"ExtraSeconds":300})", missing("postpone_timer", "extraSeconds")},
        {"start_specific_time", R"({"targetTime":"22:30","action":"reboot"})",
         invalid("action", "start_specific_time", "unknown variant `reboot`, " + actions_reason)},
        {"start_specific_time", R"({"targetTime":"not a time","action":"Shutdown"})",
         invalid("action", "start_specific_time", "unknown variant `Shutdown`, " + actions_reason)},
        {"start_specific_time", R"({"targetTime":2230,"action":"reboot"})",
         invalid("targetTime", "start_specific_time", read_string(Json(2230)).error())},
        {"start_specific_time", R"({"targetTime":"not a time","action":"sign_out"})",
         "Invalid time format. Expected 'HH:MM' or ISO format"},
        {"trigger_immediate_action", R"({"action":"lock"})", missing("trigger_immediate_action", "force")},
        {"trigger_immediate_action", R"({"action":"reboot"})",
         invalid("action", "trigger_immediate_action", "unknown variant `reboot`, " + actions_reason)},
        {"trigger_immediate_action", R"({"action":3,"force":true})",
         invalid("action", "trigger_immediate_action", read_string(Json(3)).error())},
        {"trigger_immediate_action", R"({"force":"yes"})", missing("trigger_immediate_action", "action")},
        {"toggle_task", R"({"id":"a","enabled":"true"})",
         invalid("enabled", "toggle_task", read_bool(Json("true")).error())},
        {"delete_task", R"({"id":null})", invalid("id", "delete_task", read_string(Json()).error())},
        {"send_notification", R"({"title":"t"})", missing("send_notification", "body")},
        {"add_or_update_task", R"({"task":[]})",
         invalid("task", "add_or_update_task", "expected an object, found an array")},
        {"save_tasks", R"({"taskItems":{"id":"a"}})",
         invalid("taskItems", "save_tasks", "expected an array, found an object")},
        {"save_tasks", R"({"taskItems":[{},3]})",
         invalid("taskItems", "save_tasks", "invalid task at index 0: missing field `id`")},
        {"add_or_update_task", R"({"task":{"id":"1","title":"t","action":"fly"}})",
         invalid("task", "add_or_update_task", tasks_reason_for_action_fly())},
        {"set_screen_off_lock", R"({"enable":0})",
         invalid("enable", "set_screen_off_lock", read_bool(Json(0)).error())},
        {"set_always_on_top", R"({"alwaysOnTop":1})",
         invalid("alwaysOnTop", "set_always_on_top", read_bool(Json(1)).error())},
        {"set_always_on_top", R"({"always_on_top":true})", missing("set_always_on_top", "alwaysOnTop")},
        {"save_settings", R"({"newSettings":5})",
         invalid("newSettings", "save_settings", settings_from_json(Json(5)).error())},
        {"save_settings", R"({})", missing("save_settings", "newSettings")},
        {"start_after_program", R"({"pid":12,"action":"sleep"})",
         missing("start_after_program", "startTime")},
        {"start_after_program", R"({"pid":12,"startTime":"5","action":"sleep"})",
         invalid("startTime", "start_after_program", read_u64(Json("5")).error())},
        {"start_after_program", R"({"pid":4294967296,"startTime":null,"action":"sleep"})",
         invalid("pid", "start_after_program", read_u32(Json(std::uint64_t{4294967296})).error())},
        {"start_after_program", R"({"pid":12,"startTime":null,"action":"sleep"})",
         // Without settings, in the default language.
         "البرنامج المختار (العملية 12) لم يعد قيد التشغيل"},
    };
}

TEST_F(CommandTableTest, ArgumentErrorsStopTheCallBeforeAnyCommandCode) {
    // All cases run against the same app, so the checks after the loop cover their combined
    // effect: one case that got through to a fake would show up there.
    for (const ArgumentCase& call : argument_cases()) {
        SCOPED_TRACE(std::string(call.command) + " " + std::string(call.args));
        EXPECT_EQ(error_of(table.dispatch(call.command, parse(call.args))), call.expected_error);
    }
    // Nothing reached the window, the settings file, the autostart registration, the page or the timer.
    EXPECT_THAT(t.window.calls(), IsEmpty());
    // The save_settings cases fail while decoding, so no file may have been created.
    EXPECT_FALSE(std::filesystem::exists(t.settings_path()));
    EXPECT_THAT(t.autostart.set_calls(), IsEmpty());
    EXPECT_THAT(t.events.emitted(), IsEmpty());
    // This also covers the calls refused after decoding, such as the countdown with an end out of
    // range: a refused start must leave the timer idle with zero seconds.
    EXPECT_EQ(to_compact_json(to_json(t.app.timer().snapshot())), initial_timer_state);
}

// The page lists the user's programs and picks one by its identity; the state then names it.
TEST_F(CommandTableTest, ListsProgramsAndWaitsForTheOneChosen) {
    t.process_watch.start(31, "render", 500, "Scene 4");
    t.process_watch.start(7, "blender", 900);
    Result<Json> listed = table.dispatch("list_programs", Json());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(to_compact_json(*listed), R"([{"pid":7,"start_time":900,"name":"blender","title":null},)"
                                        R"({"pid":31,"start_time":500,"name":"render","title":"Scene 4"}])");

    Result<Json> started =
        table.dispatch("start_after_program", parse(R"({"pid":31,"startTime":500,"action":"sleep"})"));
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(to_compact_json((*started)["program"]),
              R"({"pid":31,"start_time":500,"name":"render","title":"Scene 4","ended":false})");
    EXPECT_EQ((*started)["mode"], "after_program");
    Result<Json> postponed = table.dispatch("postpone_timer", parse(R"({"extraSeconds":600})"));
    EXPECT_FALSE(postponed);
}

TEST_F(CommandTableTest, GetTimerStateOnAFreshStartIsTheInitialState) {
    // The command takes no arguments, so null, an empty object and an unknown key must all give
    // the same answer.
    for (std::string_view args : {"null", "{}", R"({"unused":[1,2]})"}) {
        SCOPED_TRACE(std::string(args));
        auto result = table.dispatch("get_timer_state", parse(args));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(to_compact_json(*result), initial_timer_state);
    }
}

TEST_F(CommandTableTest, GetSettingsReturnsTheStoredRecordWithAll23KeysEachTime) {
    // Nothing has been stored yet in this fresh app, so the answer has to be the defaults.
    auto defaults = table.dispatch("get_settings", Json());
    ASSERT_TRUE(defaults) << defaults.error();
    std::vector<std::string> keys;
    for (const auto& item : defaults->items())
        keys.push_back(item.key());
    // ElementsAre checks order as well as names, so a new, renamed or moved setting has to be
    // changed here too.
    EXPECT_THAT(keys,
                ElementsAre("notifications", "hotkeys", "application_startup", "save_timer_type",
                            "run_minimized", "hide_on_close", "prevent_sleep", "hibernation_instead_of_sleep",
                            "forced_shutdown", "remove_developer_icon", "decrease_volume_gradually",
                            "volume_decrease_interval_min", "volume_decrease_percentage",
                            "volume_decrease_min_level", "always_on_top", "language", "theme", "dry_run",
                            "sync_with_task_scheduler", "restore_timer_on_startup", "last_timer_seconds",
                            "last_action", "last_timer_mode"));
    // The key list above says nothing about values; this compares them with a default-constructed
    // record.
    EXPECT_EQ(*defaults, to_json(AppSettings{}));

    // No copy is kept between calls: a file written in between is what the next call reports.
    AppSettings stored;
    stored.language = "en";
    stored.last_action = PowerAction::hibernate;
    t.store_settings(stored);
    auto reread = table.dispatch("get_settings", Json());
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(*reread, to_json(stored));
}

// The two flags set to true are the ones with effects outside the file: always_on_top leads to a
// window call and application_startup to an autostart registration. Fields not set here keep their
// defaults.
AppSettings changed_settings() {
    AppSettings settings;
    settings.application_startup = true;
    settings.always_on_top = true;
    settings.language = "en";
    settings.theme = "dark";
    settings.last_timer_seconds = 5400;
    settings.last_action = PowerAction::restart;
    settings.last_timer_mode = TimerMode::idle;
    return settings;
}

// Stands in for the autostart registration and notes, at the moment the registration is changed, what the
// window and the settings file have already seen.
class ObservingAutostart final : public AutostartStore {
public:
    // Only a reference to the window is kept, so the window must outlive this object. The path is
    // held by value.
    ObservingAutostart(const FakeWindow& window, std::filesystem::path settings_path)
        : m_window(window), m_settings_path(std::move(settings_path)) {}

    bool is_autostart_registered() override { return false; }
    Status set_autostart(bool enable) override {
        // The window's calls and the file are copied here, during the call. Read after dispatch
        // returns, they would look the same in whichever order the steps had run.
        calls.push_back(enable);
        window_calls_before = m_window.calls();
        file_before = file_text(m_settings_path);
        return Status::success();
    }

    std::vector<bool> calls;
    std::vector<std::string> window_calls_before;
    // Stays nullopt if set_autostart is not called or if the file cannot be opened at that moment.
    std::optional<std::string> file_before;

private:
    const FakeWindow& m_window;
    std::filesystem::path m_settings_path;
};

TEST(SaveSettingsCommand, AppliesAlwaysOnTopThenWritesTheFileThenTheAutostartRegistration) {
    // The shared fixture is not used because the autostart store has to be this test's own. Each
    // object below refers to one above it, so the declaration order also gives the right order of
    // destruction.
    TestPorts ports;
    FakeDataLocation& data = ports.data;
    FakeWindow& window = ports.window;
    ObservingAutostart autostart(window, data.dir() / "settings.json");
    App app(ports.platform(autostart));
    CommandTable table(app);

    const AppSettings settings = changed_settings();
    Json args{{"newSettings", to_json(settings)}};
    // An unknown key inside the record is not an error. It is absent from settings, so the file
    // comparison below fails if it gets written.
    args["newSettings"]["not_a_setting"] = "ignored";
    auto result = table.dispatch("save_settings", args);

    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(file_text(data.dir() / "settings.json"), settings_file_text(settings));
    EXPECT_THAT(window.calls(), ElementsAre("set_always_on_top(true)"));
    EXPECT_THAT(autostart.calls, ElementsAre(true));
    // The snapshots prove the order. Had the registration come first, window_calls_before would be
    // empty and file_before would lack the new text.
    EXPECT_THAT(autostart.window_calls_before, ElementsAre("set_always_on_top(true)"));
    EXPECT_EQ(autostart.file_before, settings_file_text(settings));
}

TEST_F(CommandTableTest, SaveSettingsPassesOnTheAutostartFailureWithTheFileWritten) {
    // Makes the last of the three steps fail, after the file has been written.
    t.autostart.fail_set_with("could not write the autostart entry");
    const AppSettings settings = changed_settings();
    auto result = table.dispatch("save_settings", Json{{"newSettings", to_json(settings)}});
    // The store's message comes back as it is, without the "invalid args" wrapping, since the
    // arguments were good.
    EXPECT_EQ(error_of(result), "could not write the autostart entry");
    // The write is not rolled back: the new settings stay on disk although the call reports an
    // error.
    EXPECT_EQ(file_text(t.settings_path()), settings_file_text(settings));
}

TEST_F(CommandTableTest, SaveSettingsWithoutThemeChangesNothing) {
    // A file with known content is stored first, so that "unchanged" can be compared as text and
    // not just as an absent file.
    AppSettings before;
    before.language = "en";
    t.store_settings(before);
    const auto file_before = file_text(t.settings_path());

    // Only theme is removed. The rest would set always-on-top and autostart, so a save that
    // applied the fields it did find would be noticed by the checks on the fakes.
    Json incomplete = to_json(changed_settings());
    incomplete.erase("theme");
    auto result = table.dispatch("save_settings", Json{{"newSettings", incomplete}});

    // A missing field inside the record counts as a bad newSettings argument, so it is reported
    // with that wrapping and stops the save before its first step.
    EXPECT_EQ(error_of(result),
              "invalid args `newSettings` for command `save_settings`: missing field `theme`");
    EXPECT_EQ(file_text(t.settings_path()), file_before);
    EXPECT_THAT(t.window.calls(), IsEmpty());
    EXPECT_THAT(t.autostart.set_calls(), IsEmpty());
    EXPECT_FALSE(t.autostart.registered());
}

} // namespace
} // namespace velmora::testing
