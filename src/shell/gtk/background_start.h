#pragma once

// The session bus's name owners, and starting the program in a process of its own, detached from the launch
// that asked for it.

#include "core/result.h"

#include <chrono>
#include <gio/gio.h>

namespace velmora {

// Whether `name` has an owner on the session bus; false without a session bus.
bool session_name_has_owner(const char* name);

// Starts the program that is running now (/proc/self/exe) with `argument` as its one option, detached from
// the caller: in a session of its own (no controlling terminal, no hang-up when the caller's terminal
// closes), with its standard streams on /dev/null and none of the caller's other descriptors, so that a
// shell or a script that reads the caller's output is not held open by it. Returns once `name` has an owner
// on the session bus. Fails with a text for the user when the program ends before that or `limit` passes;
// a program that ended is reaped here, and one still running is left to the system when the caller ends.
Status start_in_background(const char* argument, const char* name, std::chrono::milliseconds limit);

} // namespace velmora
