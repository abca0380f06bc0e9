#include "system/linux_power_actions.h"

#include "platform/display.h"
#include "platform/logind.h"
#include "settings/settings_store.h"
#include "system/power_common.h"

namespace velmora {

namespace {

Result<std::string> outcome(const Status& status, std::string_view success) {
    if (!status)
        return make_error(status.error());
    return std::string(success);
}

} // namespace

LinuxPowerActions::LinuxPowerActions(Logind& logind, Display& display, const SettingsStore& settings,
                                     ThreadStarter& threads, Sleeper& sleeper)
    : m_logind(logind), m_display(display), m_settings(settings), m_threads(threads), m_sleeper(sleeper) {}

Result<std::string> LinuxPowerActions::perform(PowerAction action, bool forced) {
    switch (action) {
    case PowerAction::shutdown:
        return outcome(m_logind.power_off(forced), power_text::shutdown_started);
    case PowerAction::restart:
        return outcome(m_logind.reboot(forced), power_text::restart_started);
    case PowerAction::sleep:
        // The setting is read at the moment of the sleep, never earlier, so a change saved meanwhile counts.
        if (m_settings.load_settings().hibernation_instead_of_sleep)
            return outcome(m_logind.hibernate(forced), power_text::hibernation_started);
        return outcome(m_logind.suspend(forced), power_text::sleep_started);
    case PowerAction::hibernate:
        return outcome(m_logind.hibernate(forced), power_text::hibernation_started);
    case PowerAction::lock:
        return outcome(m_logind.lock_session(), power_text::locked);
    case PowerAction::sign_out:
        return outcome(m_logind.terminate_session(), power_text::signed_out);
    case PowerAction::turn_off_display: {
        // Refused at once where the session offers no way to switch the display off, rather than reporting
        // a success that changes nothing. A later failure has nowhere to go: the action has already
        // reported success.
        if (Status available = m_display.check_available(); !available)
            return make_error(available.error());
        return schedule_display_off(m_threads, m_sleeper, [&display = m_display] {
            static_cast<void>(display.turn_off_until_input());
        });
    }
    }
    return make_error("Unknown power action");
}

} // namespace velmora
