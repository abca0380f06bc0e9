/*
 * Checks how a TaskStore turns tasks.json into a list and back. A load takes the whole file or
 * nothing; it then asks the scheduler about each task and lays the answers over the stored fields,
 * in memory only. A store writes the given list as it is and asks the scheduler nothing. Loads are
 * run with one query at a time and with several, and both have to give the same list in the same
 * order. Failed reads and writes are provoked by a folder where a file should be, or a file where
 * a folder should be.
 */
#include "fakes/fake_data_location.h"
#include "fakes/fake_scheduler.h"
#include "fakes/system_error_texts.h"
#include "task_test_support.h"
#include "tasks/task_store.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FakeDataLocation;
using testing::FakeScheduler;
using testing::sample_task;
using testing::stored_tasks;
using testing::tasks_file;
using testing::write_tasks;
using testing::write_tasks_file;

// The store uses its default number of queries at once, so with several tasks the order of the
// call log is not fixed. Tests that compare that order build their own store with a bound of 1.
class TaskStoreTest : public ::testing::Test {
protected:
    FakeDataLocation m_data;
    FakeScheduler m_scheduler;
    TaskStore m_store{m_data, m_scheduler};
};

TEST_F(TaskStoreTest, KeepsTasksJsonInTheDataFolder) {
    EXPECT_EQ(m_store.tasks_path(), m_data.dir() / "tasks.json");
}

TEST_F(TaskStoreTest, AnUnusableFileGivesAnEmptyListWithoutAskingTheScheduler) {
    // Each variant below spoils one spot of this valid text. If the layout changed and a search
    // found nothing, replace would throw and the test would fail instead of passing on an
    // unspoiled file.
    const std::string good = tasks_file_text({sample_task("1"), sample_task("2")});
    std::string not_utf8 = good;
    not_utf8.replace(not_utf8.find("Task 2"), 6, "Task \xFF");
    std::string duplicate = good;
    // A length of 0 makes this an insertion, so the first object holds "id" twice, once as 1 and
    // once as 9.
    duplicate.replace(duplicate.find("\"title\": \"Task 1\""), 0, "\"id\": \"9\",\n    ");
    std::string missing_title = good;
    // The 18 characters include the comma, so what remains is well-formed JSON that lacks only the
    // key. The first task is still intact, yet no part of the list may be loaded.
    missing_title.replace(missing_title.find("\"title\": \"Task 2\","), 18, "");
    std::string wrong_type = good;
    wrong_type.replace(wrong_type.find("\"enabled\": true"), 15, "\"enabled\": 1");

    struct Case {
        const char* name;
        std::optional<std::string> bytes; // nothing: no file at all
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt},
        {"empty file", ""},
        {"null", "null"},
        {"an object", "{}"},
        {"an element that is no object", "[1]"},
        {"trailing content", good + "\n]"},
        {"two arrays", good + good},
        {"not UTF-8", not_utf8},
        {"a duplicated key", duplicate},
        {"a missing required key", missing_title},
        {"a wrong type", wrong_type},
        {"a byte-order mark", "\xEF\xBB\xBF" + good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the previous case, so that the case without a file does not depend
        // on its place in the list.
        fs::remove(m_data.dir() / "tasks.json");
        if (c.bytes)
            write_tasks_file(m_data, *c.bytes);
        m_scheduler.clear();
        EXPECT_TRUE(m_store.load_tasks().empty());
        EXPECT_TRUE(m_scheduler.calls().empty());
        // For the case without a file both sides are empty optionals, which also shows that the
        // load created none.
        EXPECT_EQ(tasks_file(m_data), c.bytes) << "a load never writes the file";
    }

    // A folder where the file should be cannot be read either.
    fs::remove(m_data.dir() / "tasks.json");
    fs::create_directory(m_data.dir() / "tasks.json");
    m_scheduler.clear();
    EXPECT_TRUE(m_store.load_tasks().empty());
    EXPECT_TRUE(m_scheduler.calls().empty());
}

TEST_F(TaskStoreTest, WhitespaceAroundTheArrayIsAccepted) {
    write_tasks_file(m_data, " \r\n\t" + tasks_file_text({sample_task("1")}) + "\n\n");
    EXPECT_EQ(m_store.load_tasks().size(), 1u);
}

TEST_F(TaskStoreTest, AnEmptyArrayAsksNothing) {
    write_tasks_file(m_data, "[]");
    EXPECT_TRUE(m_store.load_tasks().empty());
    EXPECT_TRUE(m_scheduler.calls().empty());
}

TEST_F(TaskStoreTest, ATaskWithoutAnEntryIsShownUnregisteredWithoutANextRun) {
    ScheduledTaskItem task = sample_task("1");
    // The file claims a registration and a next run; the scheduler has no entry, and its answer
    // outweighs both.
    task.windows_task_registered = true;
    task.next_run = "01/03/2025 07:30:00";
    write_tasks(m_data, {task});
    const std::string bytes = *tasks_file(m_data);

    std::vector<ScheduledTaskItem> loaded = m_store.load_tasks();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].windows_task_registered);
    EXPECT_EQ(loaded[0].next_run, std::nullopt);
    EXPECT_TRUE(loaded[0].enabled);
    EXPECT_EQ(m_scheduler.calls(), std::vector<std::string>{"query_scheduled_task(Velmora_Task_1)"});
    EXPECT_EQ(tasks_file(m_data), bytes) << "the refreshed fields reach the file only with the next store";
}

TEST_F(TaskStoreTest, TheEntrysStatusDecidesEnabledWithoutRegardToCase) {
    struct Case {
        const char* status;
        bool stored_enabled;
        bool loaded_enabled;
    };
    // Ready and Running switch a task on and Disabled switches it off, in any case of letters;
    // those rows store the opposite value, so a load that ignored the status would fail. Other
    // texts keep the stored value. "Ready " is among them, because the trailing space is not
    // trimmed, and so is a status in another language.
    const std::vector<Case> cases = {
        {"Ready", false, true},          {"READY", false, true},
        {"Running", false, true},        {"rUnNiNg", false, true},
        {"Disabled", true, false},       {"DISABLED", true, false},
        {"Could not start", true, true}, {"Queued", false, false},
        {"Ready ", false, false},        {"", true, true},
        {"Désactivé", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScheduledTaskItem task = sample_task("1");
        task.enabled = c.stored_enabled;
        write_tasks(m_data, {task});
        m_scheduler.put_entry({"Velmora_Task_1", "N/A", c.status});

        std::vector<ScheduledTaskItem> loaded = m_store.load_tasks();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].enabled, c.loaded_enabled);
        EXPECT_TRUE(loaded[0].windows_task_registered);
        // The next run is taken over as plain text, even when it is no date.
        EXPECT_EQ(loaded[0].next_run, "N/A");
        EXPECT_EQ(stored_tasks(m_data)[0].enabled, c.stored_enabled);
    }
}

// Many tasks, some with entries in various states: the answers a sequential refresh gives.
class TaskStoreLoadTest : public TaskStoreTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 20; ++i) {
            // Ids run from 100 to 119, all three digits long, so sorting the logged calls as text
            // gives the list order again.
            std::string id = std::to_string(100 + i);
            ScheduledTaskItem task = sample_task(id);
            task.next_run = "stale";
            m_tasks.push_back(task);
            // The remainder by 3 picks one of three states: 100 has no entry, 101 is Ready, 102 is
            // Disabled, and so on.
            if (i % 3 == 0)
                continue; // no entry
            m_scheduler.put_entry({"Velmora_Task_" + id, "next " + id, i % 3 == 1 ? "Ready" : "Disabled"});
        }
        write_tasks(m_data, m_tasks);

        m_expected = m_tasks;
        for (ScheduledTaskItem& task : m_expected) {
            int i = std::stoi(task.id) - 100;
            task.windows_task_registered = i % 3 != 0;
            task.next_run = i % 3 == 0 ? std::nullopt : std::optional<std::string>("next " + task.id);
            // Tasks without an entry keep the sample's enabled value, which is true, so only those
            // with a Disabled entry come out false.
            task.enabled = i % 3 != 2;
        }
    }

    std::vector<ScheduledTaskItem> m_tasks;
    std::vector<ScheduledTaskItem> m_expected;
};

TEST_F(TaskStoreLoadTest, OneAfterAnotherQueriesEachTaskInListOrder) {
    TaskStore sequential(m_data, m_scheduler, 1);
    EXPECT_EQ(sequential.load_tasks(), m_expected);
    std::vector<std::string> expected_calls;
    for (const ScheduledTaskItem& task : m_tasks)
        expected_calls.push_back("query_scheduled_task(Velmora_Task_" + task.id + ")");
    EXPECT_EQ(m_scheduler.calls(), expected_calls);
    EXPECT_EQ(m_scheduler.max_calls_at_once(), 1u);
}

TEST_F(TaskStoreLoadTest, QueriesAtOnceGiveTheSameListInTheSameOrder) {
    // The delay makes queries overlap, so that answers stored in order of arrival would be likely
    // to show up as a wrong order.
    m_scheduler.set_call_delay(std::chrono::milliseconds{2});
    EXPECT_EQ(m_store.load_tasks(), m_expected);

    std::vector<std::string> queried = m_scheduler.calls_of("query_scheduled_task");
    std::sort(queried.begin(), queried.end());
    std::vector<std::string> expected_calls;
    for (const ScheduledTaskItem& task : m_tasks)
        expected_calls.push_back("query_scheduled_task(Velmora_Task_" + task.id + ")");
    EXPECT_EQ(queried, expected_calls) << "exactly one query per task";
    EXPECT_EQ(m_scheduler.calls().size(), m_tasks.size());
    // Only an upper limit, because how far the queries overlap here depends on timing. The next
    // test forces the bound to be reached.
    EXPECT_LE(m_scheduler.max_calls_at_once(), TaskStore::default_query_concurrency);
}

TEST_F(TaskStoreLoadTest, RunsUpToTheBoundOfQueriesAtOnce) {
    // Each query waits until the bound's worth of queries is in progress, so a load that queried one task
    // at a time would never reach it. The wait gives up eventually so that such a load fails instead of
    // hanging; that is a safety net, not a measure of time.
    std::mutex lock;
    std::condition_variable all_arrived;
    // Counts arrivals in total and never goes down, so once the first full group is together later
    // queries pass without waiting. The fixture's 20 tasks have to be at least as many as the
    // bound, or the count could not be reached.
    std::size_t arrived = 0;
    bool gave_up = false;
    m_scheduler.on_call([&](const std::string&) {
        std::unique_lock guard(lock);
        ++arrived;
        all_arrived.notify_all();
        // After one wait has run out the others return at once, so a failing load does not spend
        // 20 seconds on each query.
        if (gave_up)
            return;
        // Waiting releases the lock, which lets the other queries arrive and be counted. The
        // result is false only if the count is still too low when the time is up.
        if (!all_arrived.wait_for(guard, std::chrono::seconds{20},
                                  [&] { return arrived >= TaskStore::default_query_concurrency; }))
            gave_up = true;
    });

    EXPECT_EQ(m_store.load_tasks(), m_expected);
    EXPECT_FALSE(gave_up);
    EXPECT_EQ(m_scheduler.max_calls_at_once(), TaskStore::default_query_concurrency);
}

TEST_F(TaskStoreTest, StoreWritesTheWholeListAndNothingElse) {
    // store_tasks replaces unreadable content without looking at it; the refusal to do so is seen
    // at the level of the commands.
    write_tasks_file(m_data, "not even JSON");
    ScheduledTaskItem second = sample_task("2", "22:15", "once");
    second.target_date = "2025-03-07";
    const std::vector<ScheduledTaskItem> tasks = {sample_task("1"), second};

    ASSERT_TRUE(m_store.store_tasks(tasks));
    EXPECT_EQ(tasks_file(m_data), tasks_file_text(tasks));
    ASSERT_TRUE(m_store.store_tasks({}));
    EXPECT_EQ(tasks_file(m_data), "[]");

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(m_data.dir()))
        files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<fs::path>{"tasks.json"}) << "no temporary file is left behind";
    EXPECT_TRUE(m_scheduler.calls().empty());
}

TEST(TaskStoreFailureTest, AFailedStoreGivesTheSystemsTextAndKeepsTheOldFile) {
    FakeDataLocation data;
    FakeScheduler scheduler;
    TaskStore store(data, scheduler);
    // A folder where the file should be: the new text cannot replace it.
    fs::create_directory(data.dir() / "tasks.json");
    Status stored = store.store_tasks({sample_task("1")});
    ASSERT_FALSE(stored);
    // Only asks for some text, while the blocked folder below is compared with the exact one.
    EXPECT_FALSE(stored.error().empty());
    EXPECT_TRUE(fs::is_directory(data.dir() / "tasks.json"));

    // A data folder that cannot exist, because a file holds its name.
    testing::write_file(data.dir() / "blocked", "x");
    FakeDataLocation blocked(data.dir() / "blocked");
    TaskStore blocked_store(blocked, scheduler);
    // An empty list still has to be written as a file, so it fails like any other.
    Status written = blocked_store.store_tasks({});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), testing::folder_is_a_file_error());
}

} // namespace
} // namespace velmora
