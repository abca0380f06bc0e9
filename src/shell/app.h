#pragma once

// The running program's one object: it owns the shared timer and the stores and holds the ports. Commands,
// the setup routine, and later the worker and the tray reach everything from here.

#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/data_location.h"
#include "platform/event_sink.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "timer/timer_engine.h"

namespace velmora {

// The platform adapters the core uses; they outlive the App.
struct Platform {
    const Clock& clock;
    const TimeZone& zone;
    const DataLocation& data;
    AutostartStore& autostart;
    EventSink& events;
    MainWindow& window;
};

class App {
public:
    explicit App(Platform platform) : m_platform(platform), m_settings(platform.data, platform.autostart) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Platform& platform() const { return m_platform; }
    SharedTimer& timer() { return m_timer; }
    SettingsStore& settings() { return m_settings; }
    MainWindow& window() { return m_platform.window; }
    EventSink& events() { return m_platform.events; }

private:
    Platform m_platform;
    SharedTimer m_timer;
    SettingsStore m_settings;
};

} // namespace velmora
