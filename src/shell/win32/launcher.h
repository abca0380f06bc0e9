#pragma once

// The launches of velmora.exe that do not become the program: those that hand their options to the running
// program, and the installer's calls.

#include "shell/command_line.h"

#include <string>
#include <vector>

namespace velmora {

// The process's arguments after the program's name, in UTF-8, as CommandLineToArgvW splits them.
std::vector<std::string> process_arguments();

// Hands `arguments` (read into `request`) to the running program and prints its answer in the console this
// launch was started from; returns the exit code. When no program runs, a timer option starts one in its tray
// (--background) and hands the request to it; the other options print k_not_running_text and return
// k_exit_not_running. With `exit`, the launch returns once the program has ended.
int hand_over_launch(const std::vector<std::string>& arguments, const CommandLineRequest& request, bool exit);

// --unregister: the scheduler's entries and the autostart entry go (remove_system_entries); the answer is
// printed and its code returned.
int unregister_from_system();

// --create-shortcut PATH: a shortcut to this program with the application id; 0, or 1 with the reason
// printed.
int create_program_shortcut(const std::string& path);

// Prints a usage error as the Linux program words it and returns k_exit_usage.
int usage_error(const std::string& reason);

// Prints `text` on the standard output (or the parent's console) and returns k_exit_ok.
int print_text(const std::string& text);

} // namespace velmora
