#pragma once

// The user's running programs, and watching one of them for its end.

#include "core/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// One process for good: its id, and when it started in the system's own unit (Linux: clock ticks after boot;
// Windows: its creation time in 100 ns steps), so that an id used again by a later process is never taken
// for the one chosen.
struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

struct RunningProgram {
    ProcessIdentity identity;
    // The program's file name ("ffmpeg", "blender.exe").
    std::string name;
    // Its main window's title where the system offers it cheaply; empty otherwise.
    std::string title;

    friend bool operator==(const RunningProgram&, const RunningProgram&) = default;
};

// A process being watched.
class WatchedProcess {
public:
    virtual ~WatchedProcess() = default;
    // Whether it has ended; never blocks.
    virtual bool ended() = 0;
};

class ProcessWatch {
public:
    virtual ~ProcessWatch() = default;

    // The user's own programs, without this program and the session's own helpers, by name.
    virtual std::vector<RunningProgram> list_programs() = 0;

    // The process `pid` as it runs now. Refused with a text that says why: none runs with that id, it is
    // another user's, or it cannot be watched.
    virtual Result<RunningProgram> find_program(std::uint32_t pid) = 0;

    // Watches the process `identity` names; refused when that process no longer runs (its id is free or
    // another process's) or cannot be watched.
    virtual Result<std::unique_ptr<WatchedProcess>> watch(const ProcessIdentity& identity) = 0;
};

} // namespace velmora
