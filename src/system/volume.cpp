#include "system/volume.h"

#include "platform/input.h"
#include "settings/app_settings.h"
#include "timer/timer_engine.h"

#include <algorithm>

namespace velmora {

void Volume::set_level(std::uint32_t level) {
    m_level.store(std::min<std::uint32_t>(level, 100));
}

std::uint32_t Volume::volume_step(std::uint32_t drop, std::uint32_t floor) {
    // Read, press and store are not one atomic step: a gradual step and a command running at the same moment
    // may both start from the same estimate. The estimate stays a value from 0 to 100 either way.
    const std::uint32_t level = m_level.load();
    if (level <= floor)
        return level;
    std::uint32_t target = drop > level ? 0 : level - drop;
    target = std::max(target, floor);
    // One press lowers the real volume by about two points: half the drop, rounded up.
    const std::uint32_t presses = (level - target + 1) / 2;
    if (presses > 0)
        m_keys.press_volume_down(presses);
    m_level.store(target);
    return target;
}

bool volume_step_due(const TimerEngine& timer, const AppSettings& settings) {
    if (timer.status != TimerStatus::running || !settings.decrease_volume_gradually ||
        settings.volume_decrease_interval_min == 0)
        return false;
    // An idle timer counts the user's idle seconds, so any input starts the count again; the other timers
    // count their running ticks.
    const std::uint64_t count =
        timer.mode == TimerMode::idle ? timer.current_idle_seconds : timer.elapsed_ticks;
    const std::uint64_t period = std::uint64_t{settings.volume_decrease_interval_min} * 60;
    return count != 0 && count % period == 0;
}

} // namespace velmora
