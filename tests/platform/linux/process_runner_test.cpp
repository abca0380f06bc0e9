/*
 * Runs real children through PosixProcessRunner and checks what comes back: exit codes, both
 * captured outputs, start errors and what a child inherits. In most tests the child is a helper
 * program whose first argument picks its behaviour, such as "args", "exit" or "flood", so its
 * output serves as its report on how it was started. The time limit tests use sh instead. Waits on
 * a detached child go through a bounded poll, because start_detached returns while that child is
 * still running.
 */
#include "fakes/temp_dir.h"
#include "platform/linux/process_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Has to be a path with a folder part: BareNameIsFoundThroughThePath splits it into the folder it
// puts on PATH and the bare name it runs.
const std::string child_program = VELMORA_TEST_CHILD;

// Each part is ended by a NUL, not merely separated by one, so empty arguments survive: "a\0\0"
// gives "a" and "". Text after the last NUL is dropped from the parts and fails the expectation
// below.
std::vector<std::string> split_on_nul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "output does not end with a NUL";
    return parts;
}

// Expects one decimal number per line; std::stoi throws on anything else, which fails the calling
// test.
std::set<int> parse_descriptor_list(const std::string& text) {
    std::set<int> fds;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        fds.insert(std::stoi(line));
    return fds;
}

// The descriptors of this process that a child would inherit: the standard three and any other that is not
// close-on-exec.
std::set<int> inheritable_descriptors() {
    std::set<int> fds{0, 1, 2};
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int flags = ::fcntl(fd, F_GETFD);
        // F_GETFD gives -1 for a descriptor that has been closed since it was listed; such an
        // entry is skipped.
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            fds.insert(fd);
    }
    return fds;
}

// Null only when the file cannot be opened; an empty file gives an empty string. Reading to the
// end of the stream also suits /proc, whose files report a size of 0.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until `done` holds, for at most half a minute, so that a broken runner fails instead of hanging.
template <class Condition> bool eventually(Condition done) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look, for a condition that became true during the final sleep.
    return done();
}

// Whether `pid` is still a child of this process (running or a zombie nobody waited for).
bool is_own_child(pid_t pid) {
    // A process loses its /proc entry only once it has been waited for, so a missing file means
    // that nothing is left of it.
    auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return false;
    // "pid (comm) state ppid ...": the command name may hold spaces, so read after the last ')'.
    std::istringstream rest(stat->substr(stat->rfind(')') + 1));
    // For "42 (a) b) S 7 ..." the text left to read is " S 7 ...", which gives state 'S' and
    // parent 7. A process handed over to another parent therefore counts as not our own.
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent == ::getpid();
}

// Puts a folder in front of PATH for the life of the object.
class PathPrefix {
public:
    // PATH belongs to the whole process, so no other thread should be reading or changing the
    // environment while one of these is made or destroyed.
    explicit PathPrefix(const std::string& folder) {
        const char* old = std::getenv("PATH");
        // The value is copied because the setenv below may invalidate the pointer that getenv
        // returned.
        if (old)
            m_old = old;
        ::setenv("PATH", (folder + ":" + m_old.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;
    ~PathPrefix() {
        if (m_old)
            ::setenv("PATH", m_old->c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    // Null when PATH was not set at all, which is not the same as set but empty: the destructor
    // unsets it in the first case and restores the empty value in the second.
    std::optional<std::string> m_old;
};

class ProcessRunnerTest : public ::testing::Test {
protected:
    Result<ProcessOutput> run_child(const std::vector<std::string>& arguments) {
        return m_runner.run(child_program, arguments);
    }

    // Google Test builds a new fixture for each test, so no runner state passes from one test to
    // the next.
    PosixProcessRunner m_runner;
};

TEST_F(ProcessRunnerTest, ArgumentsArriveEachOnItsOwnAndUnchanged) {
    const std::vector<std::string> arguments = {
        "plain",
        "",
        " ",
        "two words",
        "tab\there",
        "line\nbreak",
        R"(say "hi")",
        R"(it's)",
        R"(C:\dir with space\)",
        R"(\")",
        "$HOME",
        "`date`",
        "$(id)",
        "*",
        "; rm -rf /",
        "a|b&c>d",
        "--option",
        "-",
        "\xD9\x81\xD9\x8A\xD9\x84\xD9\x85\xD9\x88\xD8\xB1\xD8\xA7",
        std::string(8192, 'x'),
    };
    // "args" makes the child print the arguments after it, each followed by a NUL. A NUL is the
    // one byte that no argument can contain, so even the one with a line break is told apart.
    std::vector<std::string> child_arguments{"args"};
    child_arguments.insert(child_arguments.end(), arguments.begin(), arguments.end());

    auto result = run_child(child_arguments);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(split_on_nul(result->standard_output), arguments);
    EXPECT_EQ(result->standard_error, "");
}

TEST_F(ProcessRunnerTest, ReportsExitCodeAndKeepsTheOutputsApart) {
    struct Case {
        int exit_code;
        std::string output;
        std::string error;
    };
    const Case cases[] = {
        {0, "", ""},       {0, "all well\n", ""}, {1, "", "Access is denied.\r\n"}, {3, "to out", "to err"},
        {255, "last", ""},
    };
    for (const auto& c : cases) {
        auto result = run_child({"exit", std::to_string(c.exit_code), c.output, c.error});
        // A nonzero exit code is still a successful run: 1, 3 and 255 arrive in exit_code, not as
        // an error.
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->exit_code, c.exit_code);
        EXPECT_EQ(result->standard_output, c.output) << c.exit_code;
        EXPECT_EQ(result->standard_error, c.error) << c.exit_code;
    }
}

TEST_F(ProcessRunnerTest, ChildEndedBySignalReportsTheShellStyleCode) {
    for (int signal_number : {SIGKILL, SIGTERM, SIGSEGV}) {
        auto result = run_child({"signal", std::to_string(signal_number)});
        ASSERT_TRUE(result) << result.error();
        // On Linux this is 137 for SIGKILL (9), 143 for SIGTERM (15) and 139 for SIGSEGV (11).
        EXPECT_EQ(result->exit_code, 128 + signal_number);
    }
}

// Worker threads often block signals; the child must not start with them blocked, or it could not be
// stopped.
TEST_F(ProcessRunnerTest, ChildDoesNotInheritTheCallersBlockedSignals) {
    std::optional<Result<ProcessOutput>> result;
    // The signal mask belongs to a thread, so blocking everything in a short-lived one leaves the
    // test's own thread as it was. The join also makes `result` readable here.
    std::thread caller([&] {
        sigset_t blocked;
        sigfillset(&blocked);
        ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        result = run_child({"signal", std::to_string(SIGTERM)});
    });
    caller.join();
    ASSERT_TRUE(*result) << result->error();
    // Had the child inherited the mask, its SIGTERM would stay pending and it could not end with
    // 143.
    EXPECT_EQ((*result)->exit_code, 128 + SIGTERM);
}

// Each stream holds far more than a pipe buffer while the child alternates between them: a runner that
// drained one stream before the other would wait for ever.
TEST_F(ProcessRunnerTest, LargeOutputsOnBothStreamsDoNotBlock) {
    // 1 MiB is sixteen times the usual 64 KiB capacity of a Linux pipe.
    constexpr std::size_t size = 1024 * 1024;
    auto result = run_child({"flood", std::to_string(size)});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->standard_output, std::string(size, 'o'));
    EXPECT_EQ(result->standard_error, std::string(size, 'e'));
}

TEST_F(ProcessRunnerTest, OutputsAreRepairedToValidUtf8) {
    auto result = run_child({"invalid"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->standard_output, "out\xEF\xBF\xBD\xEF\xBF\xBD");
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the 'e' of "err" would become part of the last \xBD.
    EXPECT_EQ(result->standard_error, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                      "err");
}

TEST_F(ProcessRunnerTest, StandardInputIsEmpty) {
    auto result = run_child({"stdin"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->standard_output, "0");
}

TEST_F(ProcessRunnerTest, ChildInheritsNoDescriptorOfTheRunner) {
    // Taken before the run, so what the test program itself was started with is allowed, while a
    // descriptor the runner opens for the run and lets through is not.
    const std::set<int> allowed = inheritable_descriptors();
    auto result = run_child({"fds"});
    ASSERT_TRUE(result) << result.error();
    const std::set<int> open = parse_descriptor_list(result->standard_output);
    EXPECT_TRUE(open.count(0) && open.count(1) && open.count(2));
    for (int fd : open)
        EXPECT_TRUE(allowed.count(fd)) << "descriptor " << fd << " leaked into the child";
}

// Each run gets its own child's code and outputs, even while other threads run children of their own.
TEST_F(ProcessRunnerTest, RunsFromSeveralThreadsAtOnceStayApart) {
    constexpr int thread_count = 4;
    constexpr int rounds = 5;
    const auto output_of = [](int thread) { return std::string(100000, static_cast<char>('a' + thread)); };
    // Sized before the threads start and not resized afterwards. Each thread appends only to its
    // own inner vector, so no lock is needed; the results are read after all joins.
    std::vector<std::vector<Result<ProcessOutput>>> results(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // `t` is captured by value, since the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                results[static_cast<std::size_t>(t)].push_back(
                    run_child({"exit", std::to_string(10 + t), output_of(t), "thread " + std::to_string(t)}));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t) {
        for (const auto& result : results[static_cast<std::size_t>(t)]) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->exit_code, 10 + t);
            EXPECT_EQ(result->standard_output, output_of(t));
            EXPECT_EQ(result->standard_error, "thread " + std::to_string(t));
        }
    }
}

TEST_F(ProcessRunnerTest, StartFailuresGiveTheSystemText) {
    TempDir dir;
    const fs::path not_executable = dir.path() / "not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        std::string program;
        const char* error;
    };
    // The file fails for root too, because Linux refuses to execute a file without any execute
    // bit; a folder cannot be executed whatever its mode.
    const Case cases[] = {
        {"/nonexistent/velmora-test-program", "No such file or directory"},
        {"velmora-no-such-program-on-the-path", "No such file or directory"},
        {"", "No such file or directory"},
        {not_executable.string(), "Permission denied"},
        {dir.path().string(), "Permission denied"},
    };
    for (const auto& c : cases) {
        auto run = m_runner.run(c.program, {"args"});
        ASSERT_FALSE(run) << c.program;
        EXPECT_EQ(run.error(), c.error) << c.program;

        // A detached start must also report a failed exec to its caller, although it does not wait
        // for a child that did start.
        auto started = m_runner.start_detached(c.program, {"args"});
        ASSERT_FALSE(started) << c.program;
        EXPECT_EQ(started.error(), c.error) << c.program;
    }
}

TEST_F(ProcessRunnerTest, BareNameIsFoundThroughThePath) {
    const fs::path child(child_program);
    PathPrefix prefix(child.parent_path().string());
    auto result = m_runner.run(child.filename().string(), {"args", "found by name"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->exit_code, 0);
    // The NUL is added as a character because a literal converted to std::string would stop at it.
    EXPECT_EQ(result->standard_output, std::string("found by name") + '\0');
}

// The child waits for a file that the test creates only after start_detached has returned, so a runner
// that waited for the child would never get there. Once the child has ended, nothing may be left of it.
TEST_F(ProcessRunnerTest, DetachedStartReturnsAtOnceAndLeavesNoZombie) {
    TempDir dir;
    const fs::path trigger = dir.path() / "trigger";
    const fs::path report = dir.path() / "report";

    Status started = m_runner.start_detached(child_program, {"await", trigger.string(), report.string()});
    ASSERT_TRUE(started) << started.error();
    std::ofstream(trigger) << "go";

    std::optional<std::string> text;
    ASSERT_TRUE(eventually([&] { return (text = read_file(report)).has_value(); }))
        << "the child never reported";

    std::map<std::string, std::string> values;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        // "pid=12" gives "pid" and "12". Without a '=', npos + 1 wraps to 0 and the whole line
        // becomes both key and value.
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    EXPECT_EQ(values["stdin"], "0");
    struct stat own_output {};
    ASSERT_EQ(::fstat(STDOUT_FILENO, &own_output), 0);
    // Device and inode together identify the open file, so equal pairs show that the detached
    // child writes where the test program does, not into a pipe.
    EXPECT_EQ(values["stdout"], std::to_string(own_output.st_dev) + ":" + std::to_string(own_output.st_ino))
        << "the child does not share the program's standard output";

    const pid_t pid = static_cast<pid_t>(std::stol(values["pid"]));
    // Polled because the child writes its report while still alive; it has yet to end and be
    // waited for.
    EXPECT_TRUE(eventually([&] { return !is_own_child(pid); })) << "child " << pid << " was never waited for";
}

// A tool that hangs is stopped at the time limit, whether it holds its outputs open or has closed them, and
// the run says so; the thread that asked goes on.
TEST(ProcessRunnerTimeLimitTest, AChildStillRunningAtTheLimitIsKilledAndTheRunFails) {
    PosixProcessRunner runner(std::chrono::milliseconds{300});
    // With the first script the outputs stay open, so the limit must cut short the reading. The
    // second closes both at once, so the runner sees end of output early and the limit must also
    // cover the wait for the exit.
    const std::vector<std::string> scripts = {"sleep 30", "exec >&- 2>&-; sleep 30"};
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        auto result = runner.run("sh", {"-c", script});
        // A child killed at the limit is an error, unlike one ended by a signal of its own, which
        // is a finished run with code 137 for SIGKILL.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "sh did not finish within 0.3 s and was stopped");
    }
    // The same runner is used again to show that the limit applies to each run afresh and that a
    // stopped run leaves it usable.
    auto quick = runner.run("sh", {"-c", "echo done"});
    ASSERT_TRUE(quick) << quick.error();
    EXPECT_EQ(quick->standard_output, "done\n");
}

} // namespace
} // namespace velmora
