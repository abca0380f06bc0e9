#include "core/json.h"
#include "task_test_support.h"
#include "tasks/scheduled_task.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::sample_task;

// Every key with a value of its own type, optional texts included.
Json full_object() {
    return Json::parse(R"({
        "id": "1741860000000", "title": "Backup", "action": "turn_off_display", "target_time": "23:00",
        "target_date": "2025-03-07", "repeat": "once", "enabled": false, "windows_task_registered": true,
        "created_at": "2025-03-13T10:00:00.000Z", "next_run": "07/03/2025 23:00:00",
        "last_error": "Task registration failed: denied"})");
}

TEST(TaskReadingTest, ReadsEveryFieldInAnyKeyOrderAndSkipsUnknownKeys) {
    Json object = Json::object();
    // The unknown value is an array, so the reader has to step over a nested value and not just
    // over a text.
    object["zzz_unknown"] = Json::array({1, 2});
    Json full = full_object();
    // Reversed key order, with an extra key in front.
    for (auto entry = full.rbegin(); entry != full.rend(); ++entry)
        object[entry.key()] = entry.value();

    Result<ScheduledTaskItem> task = task_from_json(object);
    // An ASSERT, because the lines below dereference the result, which holds no task after a
    // failure.
    ASSERT_TRUE(task) << task.error();
    EXPECT_EQ(task->id, "1741860000000");
    EXPECT_EQ(task->title, "Backup");
    EXPECT_EQ(task->action, PowerAction::turn_off_display);
    EXPECT_EQ(task->target_time, "23:00");
    EXPECT_EQ(task->target_date, "2025-03-07");
    EXPECT_EQ(task->repeat, "once");
    EXPECT_FALSE(task->enabled);
    EXPECT_TRUE(task->windows_task_registered);
    EXPECT_EQ(task->created_at, "2025-03-13T10:00:00.000Z");
    // The date texts are kept as stored: this one stays day first while the target date above
    // stays year first.
    EXPECT_EQ(task->next_run, "07/03/2025 23:00:00");
    EXPECT_EQ(task->last_error, "Task registration failed: denied");
}

TEST(TaskReadingTest, OptionalKeysMissingOrNullGiveNotRegisteredAndNoTexts) {
    Json missing = full_object();
    for (const char* key : {"target_date", "windows_task_registered", "next_run", "last_error"})
        missing.erase(key);
    Json nulls = full_object();
    // The registered flag is not in this list because it may be absent but not null; the table of
    // wrong types below rejects a null for it.
    for (const char* key : {"target_date", "next_run", "last_error"})
        nulls[key] = nullptr;

    for (const Json& object : {missing, nulls}) {
        Result<ScheduledTaskItem> task = task_from_json(object);
        ASSERT_TRUE(task) << task.error();
        EXPECT_EQ(task->target_date, std::nullopt);
        EXPECT_EQ(task->next_run, std::nullopt);
        EXPECT_EQ(task->last_error, std::nullopt);
    }
    EXPECT_FALSE(task_from_json(missing)->windows_task_registered);
    // Still true, as in the full object: nulling the texts leaves the flag alone, while its
    // absence above reads as false.
    EXPECT_TRUE(task_from_json(nulls)->windows_task_registered);
}

TEST(TaskReadingTest, EachRequiredKeyIsNamedWhenMissing) {
    // These seven and the four optional keys of the test above make up the eleven keys of the full
    // object.
    for (const char* key : {"id", "title", "action", "target_time", "repeat", "enabled", "created_at"}) {
        Json object = full_object();
        object.erase(key);
        Result<ScheduledTaskItem> task = task_from_json(object);
        ASSERT_FALSE(task) << key;
        EXPECT_EQ(task.error(), "missing field `" + std::string(key) + "`");
    }
}

TEST(TaskReadingTest, AValueOfTheWrongTypeRejectsTheTask) {
    struct Case {
        const char* key;
        Json value;
    };
    // The right content in the wrong type is refused too: an id of digits must be a text, and
    // "true" is not a boolean. Action names are compared with their case, so "Shutdown" fails
    // where "shutdown" is read.
    const std::vector<Case> cases = {
        {"id", 1741860000000},
        {"title", nullptr},
        {"action", "reboot"},
        {"action", "Shutdown"},
        {"target_time", Json::array()},
        {"target_date", 20250307},
        {"repeat", nullptr},
        {"enabled", "true"},
        {"windows_task_registered", nullptr},
        {"created_at", false},
        {"next_run", false},
        {"last_error", Json::object()},
    };
    for (const Case& c : cases) {
        Json object = full_object();
        object[c.key] = c.value;
        Result<ScheduledTaskItem> task = task_from_json(object);
        ASSERT_FALSE(task) << c.key << " = " << c.value.dump();
        // Only the start of the message is fixed; the reason after the colon is left open.
        EXPECT_TRUE(task.error().starts_with("invalid value for `" + std::string(c.key) + "`: "))
            << task.error();
    }
    EXPECT_FALSE(task_from_json(Json::array({full_object()})));
}

TEST(TaskReadingTest, ReadsEveryActionByItsName) {
    // The loop runs over the shared list of actions, so an action added there is tested without a
    // change here.
    for (PowerAction action : all_power_actions) {
        Json object = full_object();
        object["action"] = json_name(action);
        Result<ScheduledTaskItem> task = task_from_json(object);
        ASSERT_TRUE(task) << task.error();
        EXPECT_EQ(task->action, action);
    }
}

TEST(TaskReadingTest, AListFailsAsAWholeOnItsFirstBadElement) {
    Result<std::vector<ScheduledTaskItem>> empty = tasks_from_json(Json::array());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    Json bad = full_object();
    bad.erase("title");
    // The good element comes first, so the error shows that the index counts from 0 and that no
    // partial list is returned.
    Result<std::vector<ScheduledTaskItem>> list = tasks_from_json(Json::array({full_object(), bad}));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "invalid task at index 1: missing field `title`");

    // A lone task object and a null are refused, not read as a list of one or as an empty list.
    EXPECT_FALSE(tasks_from_json(full_object()));
    EXPECT_FALSE(tasks_from_json(Json()));
}

TEST(TasksFileTextTest, IsPrettyWithEveryKeyInOrderAndNoFinalLineBreak) {
    ScheduledTaskItem daily = sample_task("1741860000000", "07:30", "daily");
    daily.title = "Backup";
    ScheduledTaskItem once = sample_task("2", "23:00", "once");
    once.action = PowerAction::sign_out;
    once.target_date = "2025-03-07";
    once.enabled = false;
    once.windows_task_registered = true;
    once.next_run = "07/03/2025 23:00:00";
    once.last_error = "Task registration failed: \"denied\"";

    // Between them the two tasks show both values of both flags and the optional texts filled and
    // absent. An absent text is written as null, not left out.
    EXPECT_EQ(tasks_file_text({daily, once}), R"([
  {
    "id": "1741860000000",
    "title": "Backup",
    "action": "shutdown",
    "target_time": "07:30",
    "target_date": null,
    "repeat": "daily",
    "enabled": true,
    "windows_task_registered": false,
    "created_at": "2025-03-01T10:00:00.000Z",
    "next_run": null,
    "last_error": null
  },
  {
    "id": "2",
    "title": "Task 2",
    "action": "sign_out",
    "target_time": "23:00",
    "target_date": "2025-03-07",
    "repeat": "once",
    "enabled": false,
    "windows_task_registered": true,
    "created_at": "2025-03-01T10:00:00.000Z",
    "next_run": "07/03/2025 23:00:00",
    "last_error": "Task registration failed: \"denied\""
  }
])");
    EXPECT_EQ(tasks_file_text({}), "[]");
    EXPECT_EQ(to_compact_json(to_json(std::vector<ScheduledTaskItem>{})), "[]");
}

// Odd but well-typed texts must survive unchanged: a line break in a title, blanks around a date,
// a one-digit hour and an unknown repeat are neither corrected nor refused here.
TEST(TasksFileTextTest, ReadsBackAsTheSameList) {
    ScheduledTaskItem arabic = sample_task("3", "00:00", "weekdays");
    arabic.title = "نسخ احتياطي\nسطر ثانٍ";
    arabic.action = PowerAction::hibernate;
    arabic.target_date = " 07/03/2025 ";
    ScheduledTaskItem other = sample_task("4", "7:30", "every now and then");
    other.next_run = "N/A";
    const std::vector<ScheduledTaskItem> tasks = {arabic, other, sample_task("5")};

    Result<Json> parsed = parse_json_strict(tasks_file_text(tasks));
    ASSERT_TRUE(parsed) << parsed.error();
    Result<std::vector<ScheduledTaskItem>> read = tasks_from_json(*parsed);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, tasks);
}

// "Sunday to Thursday at 23:00" as stored: the list after the eleven keys. A file without the key reads as it
// always did and is written back byte for byte; a list with a fault reads and is kept, to be refused only
// where the task is saved.
TEST(TasksFileTextTest, ChosenDaysFollowTheElevenKeysAndOtherTasksStayAsTheyWere) {
    ScheduledTaskItem sun_to_thu = sample_task("1741860000000", "23:00", "days");
    sun_to_thu.title = "Work nights";
    sun_to_thu.days = std::vector<std::string>{"sun", "mon", "tue", "wed", "thu"};
    const std::string text = tasks_file_text({sun_to_thu});
    EXPECT_EQ(text, R"([
  {
    "id": "1741860000000",
    "title": "Work nights",
    "action": "shutdown",
    "target_time": "23:00",
    "target_date": null,
    "repeat": "days",
    "enabled": true,
    "windows_task_registered": false,
    "created_at": "2025-03-01T10:00:00.000Z",
    "next_run": null,
    "last_error": null,
    "days": [
      "sun",
      "mon",
      "tue",
      "wed",
      "thu"
    ]
  }
])");

    const std::string old_file = tasks_file_text({sample_task("1", "07:30", "weekdays"), sample_task("2")});
    Result<std::vector<ScheduledTaskItem>> old_tasks = tasks_from_json(*parse_json_strict(old_file));
    ASSERT_TRUE(old_tasks) << old_tasks.error();
    EXPECT_EQ((*old_tasks)[0].days, std::nullopt);
    EXPECT_EQ(tasks_file_text(*old_tasks), old_file);

    struct Case {
        const char* days;
        std::optional<std::vector<std::string>> read;
        const char* error;
    };
    const Case cases[] = {
        {R"(["fri","mon","mon","funday"])", std::vector<std::string>{"fri", "mon", "mon", "funday"}, nullptr},
        {"[]", std::vector<std::string>{}, nullptr},
        {"null", std::nullopt, nullptr},
        {R"("mon")", std::nullopt,
         "invalid value for `days`: expected an array of day names or null, found \"mon\""},
        {"[1]", std::nullopt, "invalid value for `days`: expected a day name, found 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        Json object = to_json(sample_task("9", "23:00", "days"));
        object["days"] = Json::parse(c.days);
        Result<ScheduledTaskItem> read = task_from_json(object);
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
        } else {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->days, c.read);
        }
    }
}

} // namespace
} // namespace velmora
