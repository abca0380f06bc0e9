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

// Why a process cannot be chosen or watched. The texts for people are the core's, in the user's language
// (process_refusal_text); `detail` carries the system's own words where it gave some.
struct ProcessRefusal {
    enum class Reason {
        // No process with that id runs, or the one that does is another than the one chosen (its start
        // time differs): the chosen program has ended.
        not_running,
        other_user,
        // A kernel thread or a process of the system, which no one waits for.
        system_process,
        // The system refused to let this program watch it; `detail` says why.
        cannot_watch,
        // This program itself, which can only end with the timer.
        this_program,
    };
    Reason reason = Reason::not_running;
    std::uint32_t pid = 0;
    // The program's name where it could be read.
    std::string name;
    std::string detail;

    friend bool operator==(const ProcessRefusal&, const ProcessRefusal&) = default;
};

template <class T> using ProcessResult = Result<T, ProcessRefusal>;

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

    // The process `pid` as it runs now. Refused with the reason: none runs with that id, it is another
    // user's, or it is the system's.
    virtual ProcessResult<RunningProgram> find_program(std::uint32_t pid) = 0;

    // Watches the process `identity` names; refused when that process no longer runs (its id is free or
    // another process's) or cannot be watched.
    virtual ProcessResult<std::unique_ptr<WatchedProcess>> watch(const ProcessIdentity& identity) = 0;
};

} // namespace velmora
