/*
 * Checks remove_system_entries, which clears the program's scheduler entries and its start at
 * sign-in. The tests put entries into a fake scheduler and write the tasks file directly, then
 * compare the returned exit status and error text with what is left. The tasks file and the
 * scheduler's own list are separate sources of names, so an entry can be known to either one
 * alone.
 */
#include "fakes/fake_autostart.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_scheduler.h"
#include "shell/system_entries.h"
#include "tasks/scheduled_task.h"
#include "tasks/task_store.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

class RemoveSystemEntries : public ::testing::Test {
protected:
    void write_tasks_file(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the code under test reads it.
        std::ofstream(m_tasks.tasks_path(), std::ios::binary) << text;
    }

    static ScheduledTaskItem task(std::string id) {
        ScheduledTaskItem item;
        item.id = std::move(id);
        item.title = "Night";
        item.target_time = "23:00";
        item.repeat = "daily";
        item.created_at = "2026-12-01T10:00:00";
        return item;
    }

    FakeDataLocation m_data;
    FakeScheduler m_scheduler;
    FakeAutostart m_autostart{true};
    // Declared last because it is constructed from the data location and scheduler above.
    TaskStore m_tasks{m_data, m_scheduler, 1};
};

TEST_F(RemoveSystemEntries, DeletesTheTimersTheListedAndTheUnlistedEntriesAndTheAutostartButNoFile) {
    // Task 8 is listed but gets no scheduler entry, while the orphan below has an entry but is not
    // listed.
    write_tasks_file(tasks_file_text({task("7"), task("8")}));
    m_scheduler.put_entry({"Velmora_Task_7", "12/15/2026 23:00:00", "Ready"});
    m_scheduler.put_entry({"Velmora_Task_orphan", "12/15/2026 06:00:00", "Ready"});
    m_scheduler.put_entry({"Velmora_Timer", "12/15/2026 01:30:00", "Ready"});

    const CommandLineAnswer answer = remove_system_entries(m_scheduler, m_autostart, m_tasks);

    // A default-constructed answer stands for full success, so the missing entry for task 8 must
    // add no error text.
    EXPECT_EQ(answer, CommandLineAnswer{}) << answer.err;
    EXPECT_TRUE(m_scheduler.entry_names().empty());
    std::vector<std::string> deleted = m_scheduler.calls_of("delete_scheduled_task");
    EXPECT_EQ(deleted.size(), 4u) << "the timer, 7, 8 (no entry: a success) and the orphan, each once";
    EXPECT_FALSE(m_autostart.registered());
    EXPECT_TRUE(std::filesystem::exists(m_tasks.tasks_path())) << "the user's tasks stay";
}

TEST_F(RemoveSystemEntries, AnUnreadableTasksFileStillLetsTheSchedulersEntriesGoAndFailuresAreNamed) {
    // The JSON breaks off in the middle of an object, so task 3 can be found only through the
    // scheduler's own entries.
    write_tasks_file("[{\"id\": ");
    m_scheduler.put_entry({"Velmora_Task_3", "12/15/2026 23:00:00", "Ready"});
    m_scheduler.fail_delete_with("Access is denied.");
    m_autostart.fail_set_with("the Run key cannot be opened");

    const CommandLineAnswer answer = remove_system_entries(m_scheduler, m_autostart, m_tasks);

    EXPECT_EQ(answer.exit_status, k_exit_refused);
    // Searched for as a part, because the same text must also report the autostart failure below:
    // the first failure does not stop the rest.
    EXPECT_NE(answer.err.find("velmora: the scheduler's entry Velmora_Task_3 stays: Access is denied."),
              std::string::npos)
        << answer.err;
    EXPECT_NE(answer.err.find("the start at sign-in stays: the Run key cannot be opened"), std::string::npos)
        << answer.err;
}

} // namespace
} // namespace velmora::testing
