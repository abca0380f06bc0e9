#pragma once

// The stored settings as the power actions see them: a settings store over a fresh temporary folder, and a
// way to write settings.json the way the program writes it.

#include "fakes/fake_autostart.h"
#include "fakes/fake_data_location.h"
#include "settings/app_settings.h"
#include "settings/settings_store.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace velmora::testing {

struct StoredSettings {
    FakeDataLocation data;
    FakeAutostart autostart;
    SettingsStore store{data, autostart};

    void write_bytes(const std::string& bytes) const {
        std::ofstream file(data.app_data_dir() / "settings.json", std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file.flush())
            throw std::runtime_error("cannot write settings.json");
    }

    void set_hibernation_instead_of_sleep(bool on) const {
        AppSettings settings;
        settings.hibernation_instead_of_sleep = on;
        write_bytes(settings_file_text(settings));
    }
};

} // namespace velmora::testing
