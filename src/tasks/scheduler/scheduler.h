#pragma once

// The operating system's scheduler, which carries out tasks and the running timer while the program is not
// running. One port, two forms: schtasks.exe entries on Windows, systemd user timers on Linux.

#include "core/local_time.h"
#include "core/result.h"
#include "timer/timer_types.h"

#include <optional>
#include <string>

namespace velmora {

// The name of the running timer's mirror entry.
inline constexpr std::string_view timer_mirror_name = "Velmora_Timer";

class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Registers (or replaces) the running timer's entry so that it fires at `target` and never before it.
    virtual Result<std::string> register_timer_task(PowerAction action, const LocalDateTime& target,
                                                    bool forced) = 0;
    // Deletes an entry given an id or a full name ("Velmora_..." is used unchanged).
    virtual Result<std::string> delete_scheduled_task(const std::string& id_or_name) = 0;
};

} // namespace velmora
