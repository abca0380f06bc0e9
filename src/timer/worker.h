#pragma once

// The background worker: the program's clock. One pass about every second for the life of the process
// brings a running timer up to date, may lower the volume one step, reports the timer to the page and the
// tray, shows or withdraws the last warning, completes the timer when it reaches zero (tidying its traces,
// announcing the end and carrying out the power action), and ends with the due-task check.

#include "platform/console.h"
#include "platform/event_sink.h"
#include "platform/tray_refresher.h"
#include "system/notifier.h"
#include "system/power.h"
#include "system/volume.h"
#include "timer/timer_operations.h"

#include <atomic>
#include <functional>
#include <string>

namespace velmora {

// What a pass reports to and acts on besides the timer's own context; all of it outlives the worker.
struct TimerWorkerServices {
    Volume& volume;
    EventSink& events;
    Notifier& notifier;
    PowerActions& power;
    Console& console;
};

// The completion notification's body: the dry-run wording when the action is only simulated. English
// template only when `language` is "en"; the action name Arabic only when it is "ar".
std::string completion_notification_body(PowerAction action, bool dry_run, std::string_view language);

class TimerWorker {
public:
    // `due_task_check` runs at the end of every pass; it may be empty. `tray` may be null while there is no
    // tray.
    TimerWorker(TimerContext context, TimerWorkerServices services, TrayRefresher* tray = nullptr,
                std::function<void()> due_task_check = {});

    // The tray to refresh from the next pass on; null for none.
    void set_tray(TrayRefresher* tray) { m_tray.store(tray); }

    // One pass without the sleep: update, report, complete if due, then the due-task check. Never fails:
    // every failing side effect is ignored and the timer change stands.
    void pass();

    // Sleeps 1,000 ms, then runs a pass, for ever. The passes drift by their own duration; they are not
    // aligned to the clock.
    [[noreturn]] void run_forever();

private:
    // Step d of a completion, with the lock held: a countdown's or idle timer's file is deleted, a time of
    // day is saved again for its next occurrence, a one-off moment's file is deleted.
    void settle_saved_timer(const TimerEngine& engine, const LocalDateTime& now);

    TimerContext m_context;
    TimerWorkerServices m_services;
    std::atomic<TrayRefresher*> m_tray;
    std::function<void()> m_due_task_check;
};

} // namespace velmora
