// The user's programs from a Toolhelp snapshot and the watch on one of them, with the test's own child: it
// is listed by name, found by its id, watched until it ends on its own or is ended; an id whose creation time
// no longer matches, and one that no process has, are refused.

#include "fakes/fake_process_watch.h"
#include "fakes/temp_dir.h"
#include "platform/windows/toolhelp_process_watch.h"
#include "process_test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora::testing {
namespace {

// The test child holding until the file `trigger` exists (at most a minute).
class HoldingChild {
public:
    // Returns once the child has created its ready file, so a test can look for the process
    // straight away. The checks are EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow.
    explicit HoldingChild(const std::filesystem::path& folder)
        : m_ready(folder / "ready"), m_trigger(folder / "trigger") {
        const std::filesystem::path child = test_program_folder() / L"velmora_test_child.exe";
        // The paths are quoted because they may contain spaces. The string must stay modifiable:
        // CreateProcessW may write into the command line buffer it is given.
        std::wstring command = L"\"" + child.wstring() + L"\" hold \"" + m_ready.wstring() + L"\" \"" +
                               m_trigger.wstring() + L"\"";
        // Once let go, the child reads its standard input to the end: an empty one.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // The handle is inheritable and CreateProcessW is told to inherit handles; the child needs
        // both to receive it as its standard streams.
        HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
        EXPECT_TRUE(CreateProcessW(child.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &startup, &m_process));
        // The child has its own inherited copy, so the parent's handle can go at once.
        CloseHandle(nothing);
        EXPECT_TRUE(eventually([this] { return std::filesystem::exists(m_ready); }));
    }
    // Ending a child that is already gone does no harm. The wait matters because the tests declare
    // the child after the temporary folder: the child is destroyed first, and its process should
    // be over before the folder is deleted.
    ~HoldingChild() {
        TerminateProcess(m_process.hProcess, 1);
        WaitForSingleObject(m_process.hProcess, 10'000);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    // A copy would close the same two handles a second time.
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    std::uint32_t pid() const { return m_process.dwProcessId; }
    void let_go() const { std::ofstream(m_trigger) << "go"; }
    // Termination is only requested here; the process may still exist for a moment, so the tests
    // follow this with ends_soon().
    void end() const { TerminateProcess(m_process.hProcess, 1); }

private:
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asks once more after the deadline, so a condition that became true during the last sleep
        // still counts.
        return done();
    }

    std::filesystem::path m_ready;
    std::filesystem::path m_trigger;
    // While this process handle is open Windows does not give the id to another process, so pid()
    // stays unambiguous even after the child has ended.
    PROCESS_INFORMATION m_process{};
};

// Polls every 10 milliseconds for up to 20 seconds and returns false on timeout, so a watch that
// never reports the end fails the test instead of hanging it.
bool ends_soon(WatchedProcess& watched) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!watched.ended()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(ToolhelpProcessWatch, ListsFindsAndWatchesTheTestsChildUntilItEnds) {
    TempDir folder;
    HoldingChild child(folder.path());
    ToolhelpProcessWatch processes;

    ProcessResult<RunningProgram> found = processes.find_program(child.pid());
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->name, "velmora_test_child.exe");
    EXPECT_GT(found->identity.start_time, 0u);
    const std::vector<RunningProgram> listed = processes.list_programs();
    EXPECT_NE(std::find(listed.begin(), listed.end(), *found), listed.end());
    for (const RunningProgram& program : listed)
        EXPECT_NE(program.identity.pid, GetCurrentProcessId()) << "the program itself";

    ProcessResult<std::unique_ptr<WatchedProcess>> watched = processes.watch(found->identity);
    ASSERT_TRUE(watched) << watched.error();
    EXPECT_FALSE((*watched)->ended());
    child.let_go();
    EXPECT_TRUE(ends_soon(**watched));
}

TEST(ToolhelpProcessWatch, AnEndedProgramAndAnIdWithAnotherCreationTimeAreRefused) {
    TempDir folder;
    HoldingChild child(folder.path());
    ToolhelpProcessWatch processes;
    ProcessResult<RunningProgram> found = processes.find_program(child.pid());
    ASSERT_TRUE(found) << found.error();

    ProcessIdentity reused = found->identity;
    ++reused.start_time;
    const ProcessRefusal not_running{ProcessRefusal::Reason::not_running, child.pid(), {}, {}};
    EXPECT_EQ(processes.watch(reused).error(), not_running);

    ProcessResult<std::unique_ptr<WatchedProcess>> watched = processes.watch(found->identity);
    ASSERT_TRUE(watched) << watched.error();
    child.end();
    EXPECT_TRUE(ends_soon(**watched));
    EXPECT_EQ(processes.watch(found->identity).error(), not_running) << "a program that has ended";
    EXPECT_EQ(processes.find_program(GetCurrentProcessId()).error().reason,
              ProcessRefusal::Reason::this_program);
    EXPECT_EQ(processes.find_program(0xFFFFFFF0u).error(),
              (ProcessRefusal{ProcessRefusal::Reason::not_running, 0xFFFFFFF0u, {}, {}}));
}

} // namespace
} // namespace velmora::testing
