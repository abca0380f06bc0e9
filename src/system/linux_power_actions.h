#pragma once

// The power actions on a Linux desktop: the login manager powers off, reboots, suspends, hibernates, locks
// and ends the session; the display goes off through the display port on a thread of its own.

#include "system/power.h"

namespace velmora {

class Logind;
class Display;
class SettingsStore;
class ThreadStarter;
class Sleeper;

class LinuxPowerActions final : public PowerActions {
public:
    // Every reference must outlive this object and any display-off thread it starts.
    LinuxPowerActions(Logind& logind, Display& display, const SettingsStore& settings, ThreadStarter& threads,
                      Sleeper& sleeper);

    // The success texts are those of the Windows form; a failure carries the login manager's own text.
    // `forced` skips inhibitors for the four power-state actions and means nothing to the others.
    Result<std::string> perform(PowerAction action, bool forced) override;

private:
    Logind& m_logind;
    Display& m_display;
    const SettingsStore& m_settings;
    ThreadStarter& m_threads;
    Sleeper& m_sleeper;
};

} // namespace velmora
