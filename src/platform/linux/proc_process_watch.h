#pragma once

// The user's programs read from /proc, and the end of one watched through a pidfd.

#include "platform/process_watch.h"

#include <filesystem>

namespace velmora {

// Programs are the processes of this user (the owner of /proc/<pid>) that have a command line (kernel
// threads have none), other than this process and the session's own helpers (the bus, the sound server, the
// desktop's services, the portals, ...). Their name is the file name of their first argument, or else the
// kernel's short name; no titles. The start time is the field "starttime" of /proc/<pid>/stat.
//
// A watch holds a pidfd (pidfd_open), which a poll with no wait finds readable once the process has ended;
// it is taken and then checked against the start time, so a process id used again in between is refused.
// Where the kernel has no pidfds (before 5.3) the watch compares the start time in /proc at every look.
class ProcProcessWatch final : public ProcessWatch {
public:
    // `proc`: where the process table is mounted; tests may name another folder laid out the same way.
    explicit ProcProcessWatch(std::filesystem::path proc = "/proc");

    std::vector<RunningProgram> list_programs() override;
    ProcessResult<RunningProgram> find_program(std::uint32_t pid) override;
    ProcessResult<std::unique_ptr<WatchedProcess>> watch(const ProcessIdentity& identity) override;

private:
    std::filesystem::path m_proc;
};

} // namespace velmora
