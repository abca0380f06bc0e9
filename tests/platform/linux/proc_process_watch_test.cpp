// The user's programs from /proc and the watch on one of them: real children started by the test (a sleep
// that ends, one stopped and then killed), a process id whose start time no longer matches, and a process
// table of the test's own for what the machine itself cannot show (another user's process, a kernel thread,
// a short name with parentheses and spaces).

#include "fakes/fake_process_watch.h"
#include "fakes/temp_dir.h"
#include "platform/linux/proc_process_watch.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::testing {
namespace {

// A child that sleeps for a minute unless the test ends it.
class SleepingChild {
public:
    SleepingChild() {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SleepingChild() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(m_pid); }
    void signal(int number) const { ::kill(m_pid, number); }

private:
    pid_t m_pid = -1;
};

// Polls `watched` for at most ten seconds; no test depends on how fast a process ends.
bool ends_soon(WatchedProcess& watched) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!watched.ended()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The child's exec has happened once its name is "sleep".
ProcessResult<RunningProgram> found_once_started(ProcProcessWatch& processes, std::uint32_t pid) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        ProcessResult<RunningProgram> found = processes.find_program(pid);
        if (found && found->name == "sleep")
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return processes.find_program(pid);
}

TEST(ProcProcessWatch, ListsTheUsersChildAndSeesItEndEvenBeforeItIsReaped) {
    ProcProcessWatch processes;
    SleepingChild child;
    ProcessResult<RunningProgram> found = found_once_started(processes, child.pid());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->name, "sleep");
    EXPECT_EQ(found->identity.pid, child.pid());
    EXPECT_GT(found->identity.start_time, 0u);

    const std::vector<RunningProgram> listed = processes.list_programs();
    EXPECT_NE(std::find(listed.begin(), listed.end(), *found), listed.end());
    for (const RunningProgram& program : listed)
        EXPECT_NE(program.identity.pid, static_cast<std::uint32_t>(::getpid())) << "the program itself";

    ProcessResult<std::unique_ptr<WatchedProcess>> watched = processes.watch(found->identity);
    ASSERT_TRUE(watched) << watched.error();
    EXPECT_FALSE((*watched)->ended());
    child.signal(SIGTERM);
    EXPECT_TRUE(ends_soon(**watched)) << "a process that has ended but is not reaped yet has ended";
}

TEST(ProcProcessWatch, AStoppedProgramHasNotEndedUntilItIsKilled) {
    ProcProcessWatch processes;
    SleepingChild child;
    ProcessResult<RunningProgram> found = found_once_started(processes, child.pid());
    ASSERT_TRUE(found) << found.error();
    ProcessResult<std::unique_ptr<WatchedProcess>> watched = processes.watch(found->identity);
    ASSERT_TRUE(watched) << watched.error();

    child.signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE((*watched)->ended());
    child.signal(SIGKILL);
    EXPECT_TRUE(ends_soon(**watched));
}

TEST(ProcProcessWatch, AProcessIdWithAnotherStartTimeOrNoProcessIsRefused) {
    ProcProcessWatch processes;
    SleepingChild child;
    ProcessResult<RunningProgram> found = found_once_started(processes, child.pid());
    ASSERT_TRUE(found) << found.error();

    ProcessIdentity reused = found->identity;
    ++reused.start_time;
    ProcessResult<std::unique_ptr<WatchedProcess>> refused = processes.watch(reused);
    ASSERT_FALSE(refused);
    using Reason = ProcessRefusal::Reason;
    EXPECT_EQ(refused.error(), (ProcessRefusal{Reason::not_running, child.pid(), {}, {}}));

    EXPECT_EQ(processes.find_program(static_cast<std::uint32_t>(::getpid())).error().reason,
              Reason::this_program);

    // Process ids stop well below this.
    EXPECT_EQ(processes.find_program(4'000'000'000u).error(),
              (ProcessRefusal{Reason::not_running, 4'000'000'000u, {}, {}}));
}

// A command line as /proc shows it: each argument followed by a NUL.
std::string command_line(std::initializer_list<std::string> arguments) {
    std::string text;
    for (const std::string& argument : arguments)
        text += argument + '\0';
    return text;
}

TEST(ProcProcessWatch, ReadsOddNamesAndLeavesOutKernelThreadsHelpersAndOtherUsers) {
    TempDir proc;
    const auto process = [&](std::uint32_t pid, const std::string& short_name,
                             const std::string& command_line) {
        const std::filesystem::path folder = proc.path() / std::to_string(pid);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "stat")
            << pid << " (" << short_name << ") S 1 1 1 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 " << 4000 + pid
            << " 1 1 18446744073709551615\n";
        std::ofstream(folder / "comm") << short_name << "\n";
        std::ofstream(folder / "cmdline", std::ios::binary) << command_line;
        return folder;
    };
    process(101, "my (odd) prog", command_line({"/opt/My Renders/my (odd) prog", "--scene"}));
    process(102, "kworker/0:1", "");
    process(103, "pipewire", command_line({"/usr/bin/pipewire"}));
    process(104, "sshd", command_line({"sshd: someone@pts/0"}));
    process(106, "WebKitWebProces", command_line({"/usr/lib/webkit2gtk-4.1/WebKitWebProcess", "13", "15"}));
    const std::filesystem::path foreign = process(105, "backup", command_line({"/usr/bin/backup"}));
    const bool can_give_away = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;

    ProcProcessWatch processes(proc.path());
    std::vector<std::string> names;
    for (const RunningProgram& program : processes.list_programs())
        names.push_back(program.name + "@" + std::to_string(program.identity.start_time));
    std::vector<std::string> expected{"my (odd) prog@4101", "sshd: someone@pts/0@4104"};
    if (!can_give_away)
        expected.insert(expected.begin(), "backup@4105");
    EXPECT_EQ(names, expected);

    using Reason = ProcessRefusal::Reason;
    EXPECT_EQ(processes.find_program(102).error(),
              (ProcessRefusal{Reason::system_process, 102, "kworker/0:1", {}}));
    if (can_give_away) {
        EXPECT_EQ(processes.find_program(105).error(),
                  (ProcessRefusal{Reason::other_user, 105, "backup", {}}));
    }
}

} // namespace
} // namespace velmora::testing
