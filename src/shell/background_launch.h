#pragma once

// A program that a launch started in its tray for a timer option (--in, --at, --idle, --after, --after-pid)
// is there for that timer. When the timer refuses that launch's request (no program of that name runs, the
// process has ended, the end lies beyond the date range), nothing would be left for it to do: it ends once
// the answer is delivered, as if it had never been started. A program started otherwise, or any later
// request, is never ended this way.

#include "shell/command_line.h"
#include "timer/timer_types.h"

#include <atomic>

namespace velmora {

class BackgroundLaunch {
public:
    explicit BackgroundLaunch(bool started_for_a_launch) : m_first_answer_pending(started_for_a_launch) {}

    // Called with each launch's request and answer, in order, and the timer's status after it: true, once,
    // when the program should end after delivering `answer`: the first request was a new timer, and it was
    // refused, and no timer runs.
    bool ends_program(const CommandLineRequest& request, const CommandLineAnswer& answer,
                      TimerStatus status) {
        if (!m_first_answer_pending.exchange(false))
            return false;
        return without_program(request) == WithoutProgram::start_in_background &&
               answer.exit_status != k_exit_ok && status != TimerStatus::running &&
               status != TimerStatus::paused;
    }

private:
    std::atomic<bool> m_first_answer_pending;
};

} // namespace velmora
