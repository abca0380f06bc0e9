#pragma once

// A complete App over fakes: a fixed clock and zone, a fresh data folder, an unregistered autostart, an
// event recorder and a recording window. `TestApp t;` gives a program in its start-up state.

#include "fakes/fake_autostart.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_data_location.h"
#include "fakes/fake_event_sink.h"
#include "fakes/fake_window.h"
#include "settings/app_settings.h"
#include "shell/app.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace velmora::testing {

struct TestApp {
    FakeClock clock;
    FixedOffsetZone zone;
    FakeDataLocation data;
    FakeAutostart autostart;
    FakeEventSink events;
    FakeWindow window;
    App app{Platform{clock, zone, data, autostart, events, window}};

    std::filesystem::path settings_path() const { return data.dir() / "settings.json"; }

    // Writes settings.json as the program itself would, without going through the store.
    void store_settings(const AppSettings& settings) const {
        std::ofstream file(data.app_data_dir() / "settings.json", std::ios::binary | std::ios::trunc);
        file << settings_file_text(settings);
        if (!file.flush())
            throw std::runtime_error("cannot write settings.json");
    }
};

} // namespace velmora::testing
