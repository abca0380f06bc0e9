#pragma once

// What the program put into the system, taken out again before the program is removed.

#include "shell/command_line.h"

namespace velmora {

class AutostartStore;
class Scheduler;
class TaskStore;

// Deletes the timer's scheduler entry and every task's entry (those the tasks file lists and those the
// scheduler lists), and the autostart entry. The user's files stay as they are. Answers code 0 when all of it
// is gone (an entry that did not exist counts as gone), else k_exit_refused with a line for each thing that
// stays.
CommandLineAnswer remove_system_entries(Scheduler& scheduler, AutostartStore& autostart,
                                        const TaskStore& tasks);

} // namespace velmora
