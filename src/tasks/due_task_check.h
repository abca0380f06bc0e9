#pragma once

// The running program's own firing of scheduled tasks: a step at the end of every worker pass that, at most
// once per local minute, loads the list and fires every task whose time has come, each with a notification,
// the "task-triggered" event and its power action.

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_sink.h"
#include "platform/scheduler.h"
#include "settings/settings_store.h"
#include "system/notifier.h"
#include "system/power.h"
#include "tasks/scheduled_task.h"
#include "tasks/task_store.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What the check reads and acts on; all of it outlives the check.
struct DueTaskContext {
    TaskStore& store;
    Scheduler& scheduler;
    const SettingsStore& settings;
    const Clock& clock;
    const TimeZone& zone;
    Notifier& notifier;
    EventSink& events;
    PowerActions& power;
    Console& console;
};

// The notification of a fired task: the product name, Arabic only when `language` is exactly "ar", and the
// body "{title}: {action label}" with the label in the same language.
std::string task_notification_title(std::string_view language);
std::string task_notification_body(const ScheduledTaskItem& task, std::string_view language);

class DueTaskCheck {
public:
    explicit DueTaskCheck(DueTaskContext context) : m_context(context) {}

    // Called by the worker at the end of every pass, from that one thread. Does nothing when this local
    // minute ("%Y-%m-%d %H:%M") has been checked already; otherwise fires the due tasks that have not fired
    // at that time on this local day yet (the repeated hour of a night the clocks go back), in list order,
    // each completely (its action included, on the calling thread) before the next is looked at. A fired
    // one-off task is disabled in the list and in the scheduler before it fires, so neither fires it again;
    // the list is stored only when such a task fired. Never fails: every failing side effect is ignored.
    void check();

private:
    void fire(const ScheduledTaskItem& task);

    DueTaskContext m_context;
    std::optional<std::string> m_minute_key;
    // The local day ("%Y-%m-%d") on which each task fired at its time, by task id and time. The minute's text
    // comes twice on the night the clocks go back; a task fires at its time once a day all the same.
    std::map<std::string, std::string> m_fired_on;
};

} // namespace velmora
