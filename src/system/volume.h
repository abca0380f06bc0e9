#pragma once

// The master volume as the program lowers it: through the sound system's own volume, never through key
// presses that the system would count as the user's input. The program's estimate (70 at start) stands in
// only where the sound system cannot be reached.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace velmora {

class Console;
class SystemVolume;
class VolumeKeys;
struct AppSettings;
struct TimerEngine;

class Volume {
public:
    // `fallback_keys`: where the sound system cannot be reached, steps press the volume-down key instead
    // and follow the estimate (Windows without an audio endpoint); null means such steps do nothing (Linux,
    // where a key press would reach no sound server on Wayland and count as input everywhere).
    Volume(SystemVolume& system, VolumeKeys* fallback_keys, Console& console)
        : m_system(system), m_fallback_keys(fallback_keys), m_console(console) {}

    // The sound system's level when it answers, otherwise the estimate.
    std::uint32_t level();
    // Sets the estimate only (values above 100 are stored as 100); the real volume is not touched.
    void set_level(std::uint32_t level);
    // Lowers the real level by `drop` points, never below `floor`, in one change. Returns the level after
    // the step: the sound system's when it answers (unchanged when the change was refused, which one line
    // on standard error reports the first time), otherwise the estimate's.
    std::uint32_t volume_step(std::uint32_t drop, std::uint32_t floor);

private:
    std::uint32_t step_estimate(std::uint32_t drop, std::uint32_t floor);
    // One line on standard error the first time the sound system cannot be reached.
    void report_unreachable(const std::string& reason);

    SystemVolume& m_system;
    VolumeKeys* m_fallback_keys;
    Console& m_console;
    std::atomic<std::uint32_t> m_level{70};
    std::once_flag m_reported;
    std::once_flag m_change_refusal_reported;
};

// The level `drop` points below `level`, never below `floor` (nor 0); `level` itself when it is at or below
// the floor.
std::uint32_t stepped_level(std::uint32_t level, std::uint32_t drop, std::uint32_t floor);

// Whether a gradual step is due on this tick of a running timer (called after the tick was counted).
bool volume_step_due(const TimerEngine& timer, const AppSettings& settings);

} // namespace velmora
