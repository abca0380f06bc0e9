#pragma once

// What the two platform forms of the power actions share: the fixed English outcome texts and the display-off
// thread.

#include "core/result.h"
#include "system/detached_thread.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

namespace power_text {
inline constexpr std::string_view dry_run_prefix = "[Dry Run] Successfully simulated action: ";
inline constexpr std::string_view shutdown_started = "Windows shutdown initiated successfully";
inline constexpr std::string_view restart_started = "Windows restart initiated successfully";
inline constexpr std::string_view sleep_started = "System put to sleep successfully";
inline constexpr std::string_view sleep_started_via_fallback = "System put to sleep via fallback";
inline constexpr std::string_view hibernation_started = "System hibernation initiated";
inline constexpr std::string_view hibernation_started_via_powrprof =
    "System hibernation initiated via powrprof";
inline constexpr std::string_view locked = "Workstation locked successfully";
inline constexpr std::string_view signed_out = "User signed out successfully";
inline constexpr std::string_view display_off_scheduled = "Display turn-off command scheduled successfully";
} // namespace power_text

// The display goes off only this long after the action was chosen, so that the click or key press that
// chose it is over and does not wake the display again at once.
inline constexpr std::chrono::milliseconds display_off_delay{500};

// Starts the display-off thread, which waits display_off_delay and then calls `turn_off`; nothing is reported
// back from it. Returns the success text at once, without waiting for the thread, or a failure when no thread
// could be started (the display then stays on).
Result<std::string> schedule_display_off(ThreadStarter& threads, Sleeper& sleeper,
                                         std::function<void()> turn_off);

} // namespace velmora
