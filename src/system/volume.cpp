#include "system/volume.h"

#include "platform/console.h"
#include "platform/input.h"
#include "platform/system_volume.h"
#include "settings/app_settings.h"
#include "timer/timer_engine.h"

#include <algorithm>
#include <string>

namespace velmora {

std::uint32_t stepped_level(std::uint32_t level, std::uint32_t drop, std::uint32_t floor) {
    if (level <= floor)
        return level;
    const std::uint32_t target = drop > level ? 0 : level - drop;
    return std::max(target, floor);
}

std::uint32_t Volume::level() {
    Result<std::uint32_t> real = m_system.read_level();
    if (!real) {
        report_unreachable(real.error());
        return m_level.load();
    }
    return *real;
}

void Volume::set_level(std::uint32_t level) {
    m_level.store(std::min<std::uint32_t>(level, 100));
}

std::uint32_t Volume::volume_step(std::uint32_t drop, std::uint32_t floor) {
    Result<std::uint32_t> real = m_system.read_level();
    if (!real) {
        report_unreachable(real.error());
        return m_fallback_keys != nullptr ? step_estimate(drop, floor) : m_level.load();
    }
    const std::uint32_t target = stepped_level(*real, drop, floor);
    if (target == *real)
        return *real;
    if (Status changed = m_system.set_level(target); !changed) {
        std::call_once(m_change_refusal_reported, [&] {
            m_console.error_line("Warning: the sound system refused to change the volume (" +
                                 changed.error() + "): volume steps change nothing");
        });
        return *real;
    }
    m_level.store(target);
    return target;
}

std::uint32_t Volume::step_estimate(std::uint32_t drop, std::uint32_t floor) {
    // Read, press and store are not one atomic step: a gradual step and a command running at the same moment
    // may both start from the same estimate. The estimate stays a value from 0 to 100 either way.
    const std::uint32_t level = m_level.load();
    const std::uint32_t target = stepped_level(level, drop, floor);
    // One press lowers the real volume by about two points: half the drop, rounded up.
    const std::uint32_t presses = (level - target + 1) / 2;
    if (presses > 0)
        m_fallback_keys->press_volume_down(presses);
    m_level.store(target);
    return target;
}

void Volume::report_unreachable(const std::string& reason) {
    std::call_once(m_reported, [&] {
        m_console.error_line("Warning: the sound system cannot be reached (" + reason + "): " +
                             (m_fallback_keys != nullptr ? "volume steps press the volume-down key instead"
                                                         : "volume steps do nothing"));
    });
}

bool volume_step_due(const TimerEngine& timer, const AppSettings& settings) {
    // A timer waiting for a program has no end to lower the volume towards; its last minute does.
    if (timer.status != TimerStatus::running || !settings.decrease_volume_gradually ||
        settings.volume_decrease_interval_min == 0 || waits_for_program(timer))
        return false;
    // An idle timer counts the user's idle seconds, so any input starts the count again; the other timers
    // count their running ticks.
    const std::uint64_t count =
        timer.mode == TimerMode::idle ? timer.current_idle_seconds : timer.elapsed_ticks;
    const std::uint64_t period = std::uint64_t{settings.volume_decrease_interval_min} * 60;
    return count != 0 && count % period == 0;
}

} // namespace velmora
