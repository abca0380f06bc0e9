#include "fakes/fake_autostart.h"
#include "fakes/fake_console.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_power_actions.h"
#include "fakes/fake_scheduler.h"
#include "settings/settings_store.h"
#include "task_test_support.h"
#include "tasks/task_commands.h"
#include "tasks/task_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FakeAutostart;
using testing::FakeConsole;
using testing::FakeDataLocation;
using testing::FakePowerActions;
using testing::FakeScheduler;
using testing::sample_task;
using testing::stored_tasks;
using testing::tasks_file;
using testing::write_tasks;
using testing::write_tasks_file;

using Calls = std::vector<std::string>;

// Builds the log line of one query: query("1") is "query_scheduled_task(Velmora_Task_1)".
// Registrations are logged with the bare id instead, as in "register_scheduled_task(1)".
std::string query(const std::string& id) {
    return "query_scheduled_task(Velmora_Task_" + id + ")";
}

// Members are constructed in the order of their declaration, and the later ones are built from the
// earlier: the stores need the data folder, autostart and scheduler, and the commands need both
// stores. A new member has to stand below everything that is passed to it.
class TaskCommandsTest : public ::testing::Test {
protected:
    // Stores the list and gives each task the entry its registration makes, then forgets those calls.
    void given_registered(std::vector<ScheduledTaskItem> tasks) {
        // The list was taken by value, so these edits change the copy that is written and not the
        // caller's tasks.
        for (ScheduledTaskItem& task : tasks) {
            // A failed assertion here leaves only this helper, not the test that called it; it
            // also requires the helper to return void.
            ASSERT_TRUE(m_scheduler.register_scheduled_task(task));
            task.windows_task_registered = true;
            // The file is given the same next run that the entry will answer, so a later load
            // finds nothing to refresh and a test can compare whole tasks.
            task.next_run = FakeScheduler::next_run_text(task);
        }
        write_tasks(m_data, tasks);
        // Empties the call log only. The entries stay, and the tests rely on finding them.
        m_scheduler.clear();
    }

    // What a successful registration and its query make of a task.
    static ScheduledTaskItem as_registered(ScheduledTaskItem task) {
        // Leaves enabled as it was: a disabled task counts as registered too, and its entry is
        // then disabled.
        task.windows_task_registered = true;
        task.last_error.reset();
        task.next_run = FakeScheduler::next_run_text(task);
        return task;
    }

    // May be called again between two commands of one test; the second run is expected to follow
    // the new values, so settings have to be read for each run.
    void given_settings(bool dry_run, bool forced_shutdown) {
        AppSettings settings;
        settings.dry_run = dry_run;
        settings.forced_shutdown = forced_shutdown;
        testing::write_settings(m_data, settings);
    }

    FakeDataLocation m_data;
    FakeAutostart m_autostart;
    SettingsStore m_settings{m_data, m_autostart};
    FakeScheduler m_scheduler;
    // One query at a time, so that the call log has a single order to compare with.
    TaskStore m_store{m_data, m_scheduler, 1};
    FakePowerActions m_power;
    FakeConsole m_console;
    TaskCommands m_commands{m_store, m_scheduler, m_settings, m_power, m_console};
};

TEST_F(TaskCommandsTest, GetTasksWithoutAFileIsEmptyAndStartsNoQuery) {
    EXPECT_TRUE(m_commands.get_tasks().empty());
    EXPECT_TRUE(m_scheduler.calls().empty());
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(m_data.dir() / "tasks.json"));
}

TEST_F(TaskCommandsTest, GetTasksFollowsTheEntries) {
    given_registered({sample_task("1"), sample_task("2")});
    // The two tasks drift from the file in different ways: the first loses its entry, the second
    // keeps an entry whose state has changed.
    m_scheduler.remove_entry("1"); // deleted in the scheduler's own console
    ASSERT_TRUE(m_scheduler.change_scheduled_task_state("2", false)); // disabled there

    std::vector<ScheduledTaskItem> tasks = m_commands.get_tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_FALSE(tasks[0].windows_task_registered);
    EXPECT_EQ(tasks[0].next_run, std::nullopt);
    // A missing entry says nothing about enabled, so the stored value stays.
    EXPECT_TRUE(tasks[0].enabled);
    EXPECT_TRUE(tasks[1].windows_task_registered);
    EXPECT_FALSE(tasks[1].enabled);
    EXPECT_TRUE(stored_tasks(m_data)[1].enabled) << "get_tasks writes nothing";
}

TEST_F(TaskCommandsTest, SaveTasksDeletesDroppedEntriesAndRegistersEveryTaskInOrder) {
    // The new list is 3, 4, 5, so 1 and 2 are dropped, 3 is kept with another time, and 4 and 5
    // are new.
    given_registered({sample_task("1"), sample_task("2"), sample_task("3")});
    ScheduledTaskItem kept = sample_task("3", "08:00");
    // An old failure on a task that now registers shows that success clears last_error.
    kept.last_error = "an old failure";
    ScheduledTaskItem disabled = sample_task("4", "21:00", "once");
    disabled.target_date = "2025-03-07";
    disabled.enabled = false;
    const std::vector<ScheduledTaskItem> new_list = {kept, disabled, sample_task("5")};

    Result<std::vector<ScheduledTaskItem>> saved = m_commands.save_tasks(new_list);
    ASSERT_TRUE(saved) << saved.error();
    const std::vector<ScheduledTaskItem> expected = {as_registered(kept), as_registered(disabled),
                                                     as_registered(sample_task("5"))};
    EXPECT_EQ(*saved, expected);
    // The file holds the tasks with the results of their registration, so it can be written only
    // after the last of them is done.
    EXPECT_EQ(tasks_file(m_data), tasks_file_text(expected));
    // Three stages in a fixed order: one query for each task of the old list, then the deletions
    // of ids the new list lacks, then a registration and a query for each new task. Task 3 is
    // registered again without being deleted first, because its id is still listed.
    EXPECT_EQ(m_scheduler.calls(),
              (Calls{query("1"), query("2"), query("3"), "delete_scheduled_task(Velmora_Task_1)",
                     "delete_scheduled_task(Velmora_Task_2)", "register_scheduled_task(3)", query("3"),
                     "register_scheduled_task(4)", query("4"), "register_scheduled_task(5)", query("5")}));
    EXPECT_EQ(m_scheduler.entry_names(), (Calls{"Velmora_Task_3", "Velmora_Task_4", "Velmora_Task_5"}));
    EXPECT_EQ(m_scheduler.entry("4")->status, "Disabled") << "a disabled task is registered disabled";
}

TEST_F(TaskCommandsTest, SaveTasksKeepsAFailedRegistrationInTheTask) {
    m_scheduler.fail_register_of("2", "Task registration failed: ERROR: Access is denied.\r\n");
    ScheduledTaskItem failing = sample_task("2");
    // The caller claims a registration that is about to fail; the command has to overwrite the
    // claim with false.
    failing.windows_task_registered = true;
    failing.next_run = "as the page sent it";

    Result<std::vector<ScheduledTaskItem>> saved = m_commands.save_tasks({sample_task("1"), failing});
    // One failed registration does not fail the command. The other tasks are still registered, the
    // list is still stored, and the text of the failure travels in the task's last_error.
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->size(), 2u);
    EXPECT_EQ((*saved)[0], as_registered(sample_task("1")));
    // Only two fields differ from what was sent. The next run stays as it came, since a failed
    // registration is not followed by a query that could replace it.
    ScheduledTaskItem expected = failing;
    expected.windows_task_registered = false;
    expected.last_error = "Task registration failed: ERROR: Access is denied.\r\n";
    EXPECT_EQ((*saved)[1], expected);
    EXPECT_EQ(stored_tasks(m_data), *saved);
    // There was no file, so no queries come first, and the log ends with the registration that
    // failed.
    EXPECT_EQ(m_scheduler.calls(),
              (Calls{"register_scheduled_task(1)", query("1"), "register_scheduled_task(2)"}));
}

TEST_F(TaskCommandsTest, SaveTasksWithAnEmptyListDeletesEveryEntryAndWritesEmptyBrackets) {
    given_registered({sample_task("1"), sample_task("2")});
    Result<std::vector<ScheduledTaskItem>> saved = m_commands.save_tasks({});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->empty());
    // With nothing in the new list, each stored id counts as dropped.
    EXPECT_EQ(m_scheduler.deletions(), (Calls{"Velmora_Task_1", "Velmora_Task_2"}));
    EXPECT_TRUE(m_scheduler.entry_names().empty());
    EXPECT_EQ(tasks_file(m_data), "[]");
}

TEST_F(TaskCommandsTest, AFailedWriteFailsTheCommandWithTheSystemsText) {
    // A data folder that cannot exist (a file stands where its parent should be): no list is stored yet,
    // and no write can succeed.
    std::ofstream(m_data.dir() / "file") << "x";
    // The path leads through a regular file, so creating the folder fails whatever rights the test
    // runs with.
    FakeDataLocation unwritable{m_data.dir() / "file" / "velmora"};
    TaskStore store{unwritable, m_scheduler, 1};
    TaskCommands commands{store, m_scheduler, m_settings, m_power, m_console};
    Result<std::vector<ScheduledTaskItem>> saved = commands.save_tasks({sample_task("1")});
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().empty());
    // The entry was registered before the write was tried, and it stays although the command
    // reports a failure.
    EXPECT_EQ(m_scheduler.entry_names(), Calls{"Velmora_Task_1"}) << "scheduler changes are not undone";

    Result<ScheduledTaskItem> added = commands.add_or_update_task(sample_task("2"));
    ASSERT_FALSE(added);
    // Both commands stop at the same write to the same folder, so the system's text is the same.
    EXPECT_EQ(added.error(), saved.error());
    // Deleting has to fail as well: it rewrites the list even when no task in it has the id.
    EXPECT_FALSE(commands.delete_task("1"));
}

TEST_F(TaskCommandsTest, AddOrUpdateReplacesTheFirstTaskWithItsIdInPlaceOrAppends) {
    ScheduledTaskItem changed = sample_task("2", "09:45", "weekdays");
    changed.title = "Changed";
    changed.action = PowerAction::lock;
    struct Case {
        const char* name;
        std::vector<ScheduledTaskItem> stored;
        ScheduledTaskItem task;
        std::vector<ScheduledTaskItem> expected;
    };
    // When an id is held twice only the first holder is replaced: 2, 1, 2 becomes changed, 1, 2.
    // The second holder keeps its old contents, and the length of the list does not change.
    const std::vector<Case> cases = {
        {"known id",
         {sample_task("1"), sample_task("2"), sample_task("3")},
         changed,
         {sample_task("1"), changed, sample_task("3")}},
        {"new id",
         {sample_task("1"), sample_task("3")},
         changed,
         {sample_task("1"), sample_task("3"), changed}},
        {"id held twice",
         {sample_task("2"), sample_task("1"), sample_task("2")},
         changed,
         {changed, sample_task("1"), sample_task("2")}},
        {"empty list", {}, changed, {changed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture. Without this the empty case would find the list that the
        // case before it stored.
        fs::remove(m_data.dir() / "tasks.json");
        if (!c.stored.empty())
            given_registered(c.stored);
        // The empty case skips given_registered, which would otherwise have cleared the log of the
        // previous case.
        m_scheduler.clear();

        Result<ScheduledTaskItem> added = m_commands.add_or_update_task(c.task);
        ASSERT_TRUE(added) << added.error();
        EXPECT_EQ(*added, as_registered(c.task));

        // The stored tasks keep what their load read from their entries; the new one is registered.
        std::vector<ScheduledTaskItem> expected;
        for (const ScheduledTaskItem& task : c.expected)
            expected.push_back(as_registered(task));
        EXPECT_EQ(stored_tasks(m_data), expected);

        Calls expected_calls;
        // The load queries per list element and not per distinct id. For 2, 1, 2 the log reads
        // query 2, query 1, query 2, then the registration of 2 and its query.
        for (const ScheduledTaskItem& task : c.stored)
            expected_calls.push_back(query(task.id));
        expected_calls.push_back("register_scheduled_task(2)");
        expected_calls.push_back(query("2"));
        EXPECT_EQ(m_scheduler.calls(), expected_calls);
    }
}

// Here a failed registration fails the whole command, unlike save_tasks, which stores the task
// together with its error. Registration therefore has to come before the write, so that the file
// can be left byte for byte as it was.
TEST_F(TaskCommandsTest, AddOrUpdateWithAFailedRegistrationFailsAndLeavesTheFile) {
    given_registered({sample_task("1")});
    const std::string bytes = *tasks_file(m_data);
    m_scheduler.fail_register_with("Task registration failed: ERROR: Incorrect Start Date.");

    Result<ScheduledTaskItem> added = m_commands.add_or_update_task(sample_task("2"));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), "Task registration failed: ERROR: Incorrect Start Date.");
    EXPECT_EQ(tasks_file(m_data), bytes);
    // The single query comes from loading the list; none follows the failed registration.
    EXPECT_EQ(m_scheduler.calls(), (Calls{query("1"), "register_scheduled_task(2)"}));
}

// A registration counts as successful even if the query after it gets no answer. The task is then
// marked registered and its old error is cleared, but next_run is replaced only by an answer, so
// the caller's text stays.
TEST_F(TaskCommandsTest, AddOrUpdateKeepsThePagesNextRunWhenTheQueryDoesNotAnswer) {
    ScheduledTaskItem task = sample_task("1");
    task.next_run = "from the page";
    task.last_error = "an old failure";
    m_scheduler.fail_queries(true);

    Result<ScheduledTaskItem> added = m_commands.add_or_update_task(task);
    ASSERT_TRUE(added) << added.error();
    EXPECT_TRUE(added->windows_task_registered);
    EXPECT_EQ(added->last_error, std::nullopt);
    EXPECT_EQ(added->next_run, "from the page");
}

TEST_F(TaskCommandsTest, DeleteRemovesEveryTaskWithTheIdAndItsEntry) {
    // Id 1 stands in the list twice but has a single entry, so both tasks must go while only one
    // deletion is logged.
    given_registered({sample_task("1"), sample_task("2"), sample_task("1"), sample_task("3")});
    ASSERT_TRUE(m_commands.delete_task("1"));
    std::vector<ScheduledTaskItem> left = stored_tasks(m_data);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, "2");
    EXPECT_EQ(left[1].id, "3");
    EXPECT_EQ(m_scheduler.deletions(), Calls{"Velmora_Task_1"});
    EXPECT_FALSE(m_scheduler.entry("1"));
}

TEST_F(TaskCommandsTest, DeleteOfAnUnknownIdStillDeletesTheEntryAndRewritesTheFile) {
    const std::vector<ScheduledTaskItem> tasks = {sample_task("1")};
    // Stored in another layout, so that the rewrite shows.
    write_tasks_file(m_data, to_compact_json(to_json(tasks)));
    // The scheduler's failure to delete is not passed on: the command succeeds as long as the list
    // can be written.
    m_scheduler.fail_delete_with("Failed to delete schtasks task: not started");

    ASSERT_TRUE(m_commands.delete_task("42"));
    EXPECT_EQ(m_scheduler.calls(), (Calls{query("1"), "delete_scheduled_task(Velmora_Task_42)"}));
    // Task 1 has no entry, so the load leaves it unregistered and without a next run, as the
    // sample is. The layout is then all that the rewrite changes.
    EXPECT_EQ(tasks_file(m_data), tasks_file_text(tasks));
}

// The list is loaded, which explains the one query, and the search for the id fails before any
// state change or write.
TEST_F(TaskCommandsTest, ToggleOfAnUnknownIdFailsAndChangesNothing) {
    given_registered({sample_task("1")});
    const std::string bytes = *tasks_file(m_data);
    Result<ScheduledTaskItem> toggled = m_commands.toggle_task("42", false);
    ASSERT_FALSE(toggled);
    EXPECT_EQ(toggled.error(), "Task with ID 42 not found");
    EXPECT_EQ(tasks_file(m_data), bytes);
    EXPECT_EQ(m_scheduler.calls(), Calls{query("1")});
}

TEST_F(TaskCommandsTest, ToggleChangesTheStateOfAnExistingEntry) {
    given_registered({sample_task("1"), sample_task("2")});
    // The order matters: the second pass starts from the disabled entry and the stored false that
    // the first pass left, so each pass is a real change.
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        // The entries carry over from pass to pass, but each pass has to compare only its own
        // calls.
        m_scheduler.clear();
        Result<ScheduledTaskItem> toggled = m_commands.toggle_task("2", enabled);
        ASSERT_TRUE(toggled) << toggled.error();
        ScheduledTaskItem expected = as_registered(sample_task("2"));
        expected.enabled = enabled;
        EXPECT_EQ(*toggled, expected);
        EXPECT_EQ(stored_tasks(m_data)[1], expected);
        EXPECT_EQ(stored_tasks(m_data)[0], as_registered(sample_task("1")));
        // Five calls per toggle: two queries from loading both tasks, one to see whether the entry
        // of task 2 exists, the state change, and a last query that refreshes the result.
        EXPECT_EQ(m_scheduler.calls(), (Calls{query("1"), query("2"), query("2"),
                                              std::string("change_scheduled_task_state(Velmora_Task_2, ") +
                                                  (enabled ? "true)" : "false)"),
                                              query("2")}));
        EXPECT_EQ(m_scheduler.entry("2")->status, enabled ? "Ready" : "Disabled");
    }
}

// The query before the change decides what a toggle does. Without an entry, switching on registers
// the task, while switching off has nothing to disable and only stores the new state.
TEST_F(TaskCommandsTest, ToggleOnRegistersAMissingEntryAndToggleOffLeavesItMissing) {
    ScheduledTaskItem task = sample_task("1");
    task.enabled = false;
    task.last_error = "an old failure";
    write_tasks(m_data, {task});

    Result<ScheduledTaskItem> off = m_commands.toggle_task("1", false);
    ASSERT_TRUE(off) << off.error();
    EXPECT_FALSE(off->windows_task_registered);
    // The load, the check for the entry and the final refresh each ask once; no registration or
    // state change stands between them.
    EXPECT_EQ(m_scheduler.calls(), (Calls{query("1"), query("1"), query("1")}));

    m_scheduler.clear();
    Result<ScheduledTaskItem> on = m_commands.toggle_task("1", true);
    ASSERT_TRUE(on) << on.error();
    // The final refresh does not show as an extra query here: load, check, registration, and then
    // the query that reads the new entry.
    EXPECT_EQ(m_scheduler.calls(), (Calls{query("1"), query("1"), "register_scheduled_task(1)", query("1")}));
    ASSERT_EQ(m_scheduler.registered_tasks().size(), 1u);
    EXPECT_TRUE(m_scheduler.registered_tasks()[0].enabled) << "the copy with the new state is registered";
    ScheduledTaskItem expected = task;
    expected.enabled = true;
    expected.windows_task_registered = true;
    // The text is computed from the task that is still disabled, which works as long as the fake's
    // next run does not depend on enabled.
    expected.next_run = FakeScheduler::next_run_text(task);
    EXPECT_EQ(*on, expected) << "last_error belongs to add and save";
    EXPECT_EQ(stored_tasks(m_data), std::vector<ScheduledTaskItem>{expected});
}

// A toggle stores the state that was asked for even when the scheduler refuses, and reports
// success. Only the registered flag follows what the scheduler really holds.
TEST_F(TaskCommandsTest, ToggleIgnoresSchedulerFailures) {
    given_registered({sample_task("1")});
    m_scheduler.fail_change_state_with("ERROR: Access is denied.");
    Result<ScheduledTaskItem> off = m_commands.toggle_task("1", false);
    ASSERT_TRUE(off) << off.error();
    // The entry is still enabled because its change failed, so the last query must not copy the
    // entry's status back into enabled.
    EXPECT_FALSE(off->enabled);
    EXPECT_TRUE(off->windows_task_registered);

    // Removing the entry sends the second toggle down the registering path, where the other
    // failure applies.
    m_scheduler.remove_entry("1");
    m_scheduler.fail_register_with("Task registration failed: ERROR: Access is denied.");
    Result<ScheduledTaskItem> on = m_commands.toggle_task("1", true);
    ASSERT_TRUE(on) << on.error();
    EXPECT_TRUE(on->enabled);
    EXPECT_FALSE(on->windows_task_registered);
    // The refused registration leaves no trace in the task, in contrast to save_tasks, which would
    // keep its text in last_error.
    EXPECT_EQ(on->last_error, std::nullopt);
    EXPECT_TRUE(stored_tasks(m_data)[0].enabled);
}

// A task found in the list is carried out directly, by the stored action and settings, without
// going through its scheduler entry. A dry run stops short of the power action and gives the same
// text to the caller and the console.
TEST_F(TaskCommandsTest, RunNowCarriesOutAListedTaskWithTheStoredSettings) {
    ScheduledTaskItem restart = sample_task("1");
    restart.action = PowerAction::restart;
    given_registered({restart});

    given_settings(/*dry_run=*/true, /*forced_shutdown=*/true);
    Result<std::string> simulated = m_commands.run_task_now("1");
    ASSERT_TRUE(simulated) << simulated.error();
    EXPECT_EQ(*simulated, "[Dry Run] Successfully simulated action: Restart");
    EXPECT_TRUE(m_power.calls().empty());
    EXPECT_EQ(m_console.out_lines(), Calls{"[Dry Run] Successfully simulated action: Restart"});

    given_settings(/*dry_run=*/false, /*forced_shutdown=*/true);
    Result<std::string> performed = m_commands.run_task_now("1");
    ASSERT_TRUE(performed) << performed.error();
    EXPECT_EQ(*performed, "Action performed");
    // Exactly one call is expected, because the dry run before it added none. The true beside the
    // action is forced_shutdown from the stored settings.
    EXPECT_EQ(m_power.calls(), (std::vector<FakePowerActions::Call>{{PowerAction::restart, true}}));

    m_power.fail_with("The system is busy");
    Result<std::string> failed = m_commands.run_task_now("1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The system is busy");
    // Covers all three runs above, the failed one included: a failing power action does not fall
    // back to the entry.
    EXPECT_TRUE(m_scheduler.calls_of("run_scheduled_task").empty());
}

// An id missing from the list is handed to the scheduler under its entry name, so id 9 starts
// Velmora_Task_9. No power action is called directly, and a failure comes back with the
// scheduler's own text.
TEST_F(TaskCommandsTest, RunNowStartsTheEntryOfAnIdTheListDoesNotKnow) {
    given_registered({sample_task("1")});
    m_scheduler.put_entry({"Velmora_Task_9", "N/A", "Ready"});
    Result<std::string> started = m_commands.run_task_now("9");
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, "Task Velmora_Task_9 triggered successfully");
    EXPECT_EQ(m_scheduler.runs(), Calls{"Velmora_Task_9"});

    m_scheduler.fail_run_with("ERROR: The system cannot find the file specified.");
    Result<std::string> failed = m_commands.run_task_now("10");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "ERROR: The system cannot find the file specified.");
    EXPECT_TRUE(m_power.calls().empty());
}

// A task id is only ever a task's: one that reads like another entry's name ("Velmora_Timer", the running
// timer's own entry) addresses the task entry of that id, never the other entry.
TEST_F(TaskCommandsTest, AnIdThatReadsLikeAnEntryNameNeverReachesThatEntry) {
    given_registered({sample_task("1")});
    m_scheduler.put_entry({"Velmora_Timer", "2031-01-03T22:00:00", "Ready"});
    m_scheduler.put_entry({"Velmora_Task_1_copy", "N/A", "Ready"});

    // Both results are dropped, since only the entry names that reach the scheduler matter here.
    static_cast<void>(m_commands.run_task_now("Velmora_Timer"));
    static_cast<void>(m_commands.toggle_task("Velmora_Timer", false));
    ASSERT_TRUE(m_commands.delete_task("Velmora_Timer"));
    ASSERT_TRUE(m_commands.delete_task("Velmora_Task_1_copy"));

    EXPECT_EQ(m_scheduler.calls_of("run_scheduled_task"),
              Calls{"run_scheduled_task(Velmora_Task_Velmora_Timer)"});
    // The prefix is put in front of whatever the id is, even one that already begins with it:
    // Velmora_Task_1_copy becomes Velmora_Task_Velmora_Task_1_copy.
    EXPECT_EQ(m_scheduler.deletions(),
              (Calls{"Velmora_Task_Velmora_Timer", "Velmora_Task_Velmora_Task_1_copy"}));
    // The toggle ended at the list, which has no such id, before the scheduler could be asked to
    // change anything.
    EXPECT_TRUE(m_scheduler.calls_of("change_scheduled_task_state").empty());
    ASSERT_TRUE(m_scheduler.entry("Velmora_Timer"));
    EXPECT_EQ(m_scheduler.entry("Velmora_Timer")->status, "Ready");
    EXPECT_TRUE(m_scheduler.entry("Velmora_Task_1_copy"));
    EXPECT_TRUE(m_power.calls().empty());
}

// tasks.json is the only copy of the tasks: one that exists but cannot be used stays as it is, every change
// is refused with a text that says so, and no entry is touched, since the list no longer says which are
// whose.
TEST_F(TaskCommandsTest, AnUnusableListIsKeptAndEveryChangeIsRefused) {
    // Three ways to be unusable: an array that breaks off before its end, an object with the same
    // key twice, and bytes that are not UTF-8.
    const std::string cases[] = {
        R"([{"id":"1","title":"Night","target_time":"23:00","action":"shutdown","repeat":"daily","enabled":true)",
        R"([{"id":"1","id":"2"}])",
        "\xff\xfe[]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        write_tasks_file(m_data, text);
        m_scheduler.clear();
        // Checks the fixed beginning, middle and end of the text, because the path and the reason
        // between them differ from case to case.
        const auto refused = [&](const std::string& error) {
            EXPECT_TRUE(error.starts_with("The task list ")) << error;
            EXPECT_NE(error.find("tasks.json cannot be read ("), std::string::npos) << error;
            EXPECT_TRUE(error.ends_with("no task can be changed until it is mended or removed")) << error;
        };
        auto added = m_commands.add_or_update_task(sample_task("7"));
        ASSERT_FALSE(added);
        refused(added.error());
        auto saved = m_commands.save_tasks({sample_task("7")});
        ASSERT_FALSE(saved);
        refused(saved.error());
        Status deleted = m_commands.delete_task("1");
        ASSERT_FALSE(deleted);
        refused(deleted.error());
        auto toggled = m_commands.toggle_task("1", false);
        ASSERT_FALSE(toggled);
        refused(toggled.error());
        // Nothing is reported as removed here, whereas a missing file counts as an empty list and
        // lets every task entry go. The two must not be confused, or a damaged file would cost all
        // entries.
        EXPECT_TRUE(m_commands.remove_orphaned_entries().empty());
        EXPECT_EQ(tasks_file(m_data), text);
        // Looked at after all five commands, so it also shows that the list is checked before the
        // first scheduler call of each.
        EXPECT_TRUE(m_scheduler.calls().empty());
        // Reading does not report the damage: it gives an empty list where the changes give an
        // error.
        EXPECT_TRUE(m_commands.get_tasks().empty());
    }
}

TEST_F(TaskCommandsTest, EntriesOfTasksTheListNoLongerHoldsAreRemoved) {
    given_registered({sample_task("1"), sample_task("2")});
    m_scheduler.put_entry({"Velmora_Task_9", "2031-01-03T22:00:00", "Ready"});
    // The timer's entry belongs to no task in the list either, so the clean-up has to leave it out
    // by its name.
    ASSERT_TRUE(m_scheduler.register_timer_task(PowerAction::sleep, LocalDateTime{}, false));
    EXPECT_EQ(m_commands.remove_orphaned_entries(), std::vector<std::string>{"Velmora_Task_9"});
    EXPECT_FALSE(m_scheduler.entry("Velmora_Task_9"));
    EXPECT_TRUE(m_scheduler.entry("1"));
    EXPECT_TRUE(m_scheduler.entry("2"));
    EXPECT_TRUE(m_scheduler.entry("Velmora_Timer"));

    // A missing file is an empty list: every task entry goes.
    std::filesystem::remove(m_data.dir() / "tasks.json");
    std::vector<std::string> removed = m_commands.remove_orphaned_entries();
    // The order of removal is not part of what is promised here, so the names are sorted before
    // they are compared.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"Velmora_Task_1", "Velmora_Task_2"}));
    EXPECT_TRUE(m_scheduler.entry("Velmora_Timer"));
}

// A new or changed list of days with a fault is refused with the fault named; one found so in the file is
// kept as it is, without an entry, and shown with the reason, so saving the other tasks never loses it.
TEST_F(TaskCommandsTest, FaultyDaysAreRefusedWhenSavedAndKeptWhenFoundInTheFile) {
    ScheduledTaskItem sound = sample_task("1", "23:00", "days");
    sound.days = std::vector<std::string>{"sun", "mon", "tue", "wed", "thu"};
    ScheduledTaskItem faulty = sample_task("2", "23:00", "days");
    faulty.days = std::vector<std::string>{"mon", "funday"};

    const Result<ScheduledTaskItem> refused = m_commands.add_or_update_task(faulty);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "يوم غير معروف 'funday' في أيام المهمة (المتوقع sun, mon, tue, wed, thu, fri, sat)");
    testing::write_settings(m_data, [] {
        AppSettings english;
        english.language = "en";
        return english;
    }());
    ScheduledTaskItem none = sample_task("3", "23:00", "days");
    EXPECT_EQ(m_commands.save_tasks({sound, none}).error(),
              "The task repeats on chosen days, but no day is chosen");
    none.days = std::vector<std::string>{};
    EXPECT_EQ(m_commands.add_or_update_task(none).error(),
              "The task repeats on chosen days, but no day is chosen");
    EXPECT_FALSE(fs::exists(m_data.dir() / "tasks.json")) << "nothing was saved";
    EXPECT_TRUE(m_scheduler.registrations().empty());

    // Written by hand, with an entry of its own from elsewhere.
    write_tasks(m_data, {sound, faulty});
    m_scheduler.put_entry(TaskQueryInfo{"Velmora_Task_2", "soon", "Ready"});
    Result<std::vector<ScheduledTaskItem>> saved = m_commands.save_tasks({sound, faulty});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(stored_tasks(m_data)[1].days, faulty.days) << "kept as it is";
    EXPECT_EQ(stored_tasks(m_data)[1].last_error,
              "Unknown day 'funday' in the task's days (expected sun, mon, tue, wed, thu, "
              "fri, sat)");
    EXPECT_FALSE(stored_tasks(m_data)[1].windows_task_registered);
    EXPECT_EQ(m_scheduler.entry("Velmora_Task_2"), std::nullopt)
        << "its entry would fire on days nobody chose";
    EXPECT_EQ(m_scheduler.registered_tasks().size(), 1u);
    EXPECT_EQ(m_scheduler.registered_tasks()[0].days, sound.days);

    // Switched on again, or met at start-up with an entry from elsewhere, it still gets none.
    m_scheduler.put_entry(TaskQueryInfo{"Velmora_Task_2", "soon", "Ready"});
    Result<ScheduledTaskItem> toggled = m_commands.toggle_task("2", true);
    ASSERT_TRUE(toggled) << toggled.error();
    EXPECT_FALSE(toggled->windows_task_registered);
    EXPECT_EQ(m_scheduler.entry("Velmora_Task_2"), std::nullopt);
    m_scheduler.put_entry(TaskQueryInfo{"Velmora_Task_2", "soon", "Ready"});
    EXPECT_EQ(m_commands.remove_orphaned_entries(), std::vector<std::string>{"Velmora_Task_2"});
    EXPECT_NE(m_scheduler.entry("Velmora_Task_1"), std::nullopt) << "the sound task keeps its entry";
}

} // namespace
} // namespace velmora
