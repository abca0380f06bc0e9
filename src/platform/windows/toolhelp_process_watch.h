#pragma once

// The user's programs from a Toolhelp snapshot, with their windows' titles, and the end of one watched on its
// process handle.

#include "platform/process_watch.h"

namespace velmora {

// Programs are the processes of this user in this logon session whose token can be read, other than this
// process and the system's and the session's own helpers (services hosts, the shell's hosts, consoles, the
// web view's processes, ...). The name is the executable's file name, the title that of its first visible
// top-level window with one. The start time is the process's creation time (GetProcessTimes).
//
// A watch holds the process's handle (SYNCHRONIZE), which is signalled once the process has ended; it is
// taken and then checked against the creation time, so a process id used again in between is refused.
class ToolhelpProcessWatch final : public ProcessWatch {
public:
    std::vector<RunningProgram> list_programs() override;
    ProcessResult<RunningProgram> find_program(std::uint32_t pid) override;
    ProcessResult<std::unique_ptr<WatchedProcess>> watch(const ProcessIdentity& identity) override;
};

} // namespace velmora
