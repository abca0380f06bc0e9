// Child processes through posix_spawnp, pipes, poll and waitpid.

#include "platform/linux/process_runner.h"

#include "core/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmora {

namespace {

Error os_error(int code) {
    return make_error(std::generic_category().message(code));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }

    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A pipe whose two ends are close-on-exec from the start, so that no child started at the same moment on
// another thread can inherit them (which would keep this run's output open after its own child has ended).
struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

// Returns 0 or the errno value.
int open_pipe(Pipe& created) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    created.read_end.reset(fds[0]);
    created.write_end.reset(fds[1]);
    return 0;
}

// Starts the program found through PATH with standard input read from /dev/null. `output_fd` and `error_fd`
// become the child's standard output and standard error, or -1 to share the program's own. The child starts
// with no signal blocked and every signal at its default action, whatever the calling thread has set up.
// Returns 0 or the errno value; on glibc a program that cannot be executed is reported here as well.
int spawn_child(pid_t& pid, const std::string& program, const std::vector<std::string>& arguments,
                int output_fd, int error_fd) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    int status = ::posix_spawn_file_actions_init(&actions);
    if (status != 0)
        return status;
    posix_spawnattr_t attributes;
    status = ::posix_spawnattr_init(&attributes);
    if (status != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return status;
    }

    status = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (status == 0 && output_fd >= 0)
        status = ::posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    if (status == 0 && error_fd >= 0)
        status = ::posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);

    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    if (status == 0)
        status = ::posix_spawnattr_setsigmask(&attributes, &no_signals);
    if (status == 0)
        status = ::posix_spawnattr_setsigdefault(&attributes, &all_signals);
    if (status == 0)
        status = ::posix_spawnattr_setflags(
            &attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    if (status == 0)
        status = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);

    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return status;
}

// Reads both descriptors until each reports end of file, taking whatever either has ready, so a child that
// fills one pipe while the other is being drained never waits on this side. Returns 0 or the errno value.
using SteadyClock = std::chrono::steady_clock;

// What is left until `deadline`, in whole milliseconds rounded up, and never below zero.
int milliseconds_until(SteadyClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

// Sets `timed_out` and returns 0 when the deadline passes first.
int read_both(int output_fd, int error_fd, std::string& output, std::string& error,
              SteadyClock::time_point deadline, bool& timed_out) {
    std::array<pollfd, 2> watched{{{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&output, &error};
    std::array<char, 65536> buffer;
    std::size_t open_count = watched.size();
    while (open_count > 0) {
        const int ready = ::poll(watched.data(), watched.size(), milliseconds_until(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (ready == 0 && SteadyClock::now() >= deadline) {
            timed_out = true;
            return 0;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            ssize_t count = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0) {
                watched[i].fd = -1; // poll skips negative descriptors
                --open_count;
            } else if (errno != EINTR && errno != EAGAIN) {
                return errno;
            }
        }
    }
    return 0;
}

// Waits for the child until `deadline`: 0 once it has ended, the errno value of a failed wait, or -1 when it
// is still running at the deadline. A child that has closed its outputs ends at once in practice, so the
// polling below rarely sleeps at all.
int wait_until(pid_t pid, int& wait_status, SteadyClock::time_point deadline) {
    auto pause = std::chrono::microseconds{100};
    for (;;) {
        const pid_t ended = ::waitpid(pid, &wait_status, WNOHANG);
        if (ended == pid)
            return 0;
        if (ended < 0 && errno != EINTR)
            return errno;
        if (SteadyClock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds{20000});
    }
}

// Returns 0 or the errno value.
int wait_for(pid_t pid, int& wait_status) {
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int exit_code_of(int wait_status) {
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return WEXITSTATUS(wait_status);
}

} // namespace

Result<ProcessOutput> PosixProcessRunner::run(const std::string& program,
                                              const std::vector<std::string>& arguments) {
    Pipe output_pipe;
    Pipe error_pipe;
    if (int status = open_pipe(output_pipe); status != 0)
        return os_error(status);
    if (int status = open_pipe(error_pipe); status != 0)
        return os_error(status);

    pid_t pid = 0;
    if (int status =
            spawn_child(pid, program, arguments, output_pipe.write_end.get(), error_pipe.write_end.get());
        status != 0)
        return os_error(status);

    // Only the child holds the write ends now, so the reads end when it (and anything it passed them to)
    // closes them.
    output_pipe.write_end.reset();
    error_pipe.write_end.reset();

    const SteadyClock::time_point deadline = SteadyClock::now() + m_time_limit;
    std::string output;
    std::string error;
    bool timed_out = false;
    int read_status =
        read_both(output_pipe.read_end.get(), error_pipe.read_end.get(), output, error, deadline, timed_out);
    // Closed before the wait: should reading have failed, a child still writing gets EPIPE instead of
    // blocking, and the wait below ends.
    output_pipe.read_end.reset();
    error_pipe.read_end.reset();

    int wait_status = 0;
    const int waited = timed_out ? -1 : wait_until(pid, wait_status, deadline);
    if (waited > 0)
        return os_error(waited);
    if (waited < 0) {
        ::kill(pid, SIGKILL);
        static_cast<void>(wait_for(pid, wait_status));
        const auto seconds = std::chrono::duration<double>(m_time_limit).count();
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", seconds);
        return make_error(program + " did not finish within " + limit + " s and was stopped");
    }
    if (read_status != 0)
        return os_error(read_status);

    ProcessOutput result;
    result.exit_code = exit_code_of(wait_status);
    result.standard_output = repair_utf8(output);
    result.standard_error = repair_utf8(error);
    return result;
}

Status PosixProcessRunner::start_detached(const std::string& program,
                                          const std::vector<std::string>& arguments) {
    pid_t pid = 0;
    if (int status = spawn_child(pid, program, arguments, -1, -1); status != 0)
        return os_error(status);
    try {
        std::thread([pid] {
            int ignored = 0;
            wait_for(pid, ignored);
        }).detach();
    } catch (const std::system_error&) {
        // The child runs all the same; without a thread to wait for it, it stays a zombie until the program
        // ends. The start itself succeeded, so it is reported as such.
    }
    return Status::success();
}

} // namespace velmora
