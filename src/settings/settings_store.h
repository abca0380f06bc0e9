#pragma once

// settings.json: the only copy of the settings. Nothing is cached; every consumer loads at the moment it
// needs a value.

#include "core/result.h"
#include "platform/autostart.h"
#include "platform/data_location.h"
#include "platform/window.h"
#include "settings/app_settings.h"

#include <filesystem>

namespace velmora {

class SettingsStore {
public:
    SettingsStore(const DataLocation& data, AutostartStore& autostart);

    std::filesystem::path settings_path() const;

    // Never fails: a missing or unusable file gives the defaults (application_startup = registered). A good
    // file is reconciled with the autostart registration; the file itself is never written by a read.
    AppSettings load_settings() const;

    // The steps after the record was read: the window's always-on-top (failure ignored), the file (written to
    // a temporary file and renamed over the old one; failure is the operating system's text and stops here),
    // then the autostart registration (its failure is the result; the file stays written).
    Status save_settings(const AppSettings& settings, MainWindow* window);

private:
    const DataLocation& m_data;
    AutostartStore& m_autostart;
};

} // namespace velmora
