#pragma once

// The program's own estimate of the master volume (70 at start; never read from the system) and the steps
// that lower the real volume with presses of the volume-down media key.

#include <atomic>
#include <cstdint>

namespace velmora {

class VolumeKeys;
struct AppSettings;
struct TimerEngine;

class Volume {
public:
    explicit Volume(VolumeKeys& keys) : m_keys(keys) {}

    std::uint32_t level() const { return m_level.load(); }
    // Values above 100 are stored as 100; no key is pressed.
    void set_level(std::uint32_t level);
    // Lowers by `drop`, never below `floor`; presses = half the drop rounded up. Returns the new estimate.
    std::uint32_t volume_step(std::uint32_t drop, std::uint32_t floor);

private:
    VolumeKeys& m_keys;
    std::atomic<std::uint32_t> m_level{70};
};

// Whether a gradual step is due on this tick of a running timer (called after the tick was counted).
bool volume_step_due(const TimerEngine& timer, const AppSettings& settings);

} // namespace velmora
