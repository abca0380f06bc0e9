#pragma once

// Child processes through posix_spawnp, pipes, poll and waitpid.

#include "platform/process_runner.h"

#include <chrono>

namespace velmora {

// Keeps no state: run and start_detached may be called from any number of threads at once. Every descriptor
// it opens is close-on-exec from its creation, so a child started on another thread at the same moment never
// holds a pipe of this run open.
class PosixProcessRunner final : public ProcessRunner {
public:
    // How long run waits for a child before it stops it: the tools the program runs answer within a second,
    // and one that hangs must not hold up the thread that asked (a timer's pass, a command) for long.
    static constexpr std::chrono::milliseconds default_time_limit{10000};

    explicit PosixProcessRunner(std::chrono::milliseconds time_limit = default_time_limit)
        : m_time_limit(time_limit) {}

    // Waits for the child. Both outputs are read as they come, so a child that writes a lot to both never
    // blocks. A child ended by a signal reports 128 plus the signal number as its exit code. A child still
    // running at the time limit is killed, and the run fails with "<program> did not finish within <n> s and
    // was stopped".
    Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& arguments) override;

    // The child shares the program's standard output and standard error and reads an empty standard input.
    // A detached thread waits for it, so it never stays behind as a zombie.
    Status start_detached(const std::string& program, const std::vector<std::string>& arguments) override;

private:
    std::chrono::milliseconds m_time_limit;
};

} // namespace velmora
