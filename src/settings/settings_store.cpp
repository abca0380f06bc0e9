#include "settings/settings_store.h"

#include "core/atomic_file.h"

#include <optional>
#include <string>
#include <utility>

namespace velmora {

namespace {

// The stored record, or nothing when the file is missing, cannot be read or breaks the reading rules.
std::optional<AppSettings> read_settings_file(const std::filesystem::path& path) {
    std::optional<std::string> text = read_whole_file(path);
    if (!text)
        return std::nullopt;
    Result<AppSettings> parsed = parse_settings(*text);
    if (!parsed)
        return std::nullopt;
    return std::move(*parsed);
}

} // namespace

SettingsStore::SettingsStore(const DataLocation& data, AutostartStore& autostart)
    : m_data(data), m_autostart(autostart) {}

std::filesystem::path SettingsStore::settings_path() const {
    return m_data.app_data_dir() / "settings.json";
}

AppSettings SettingsStore::load_settings() const {
    std::optional<AppSettings> stored = read_settings_file(settings_path());
    bool registered = m_autostart.is_autostart_registered();
    if (!stored) {
        AppSettings defaults;
        defaults.application_startup = registered;
        return defaults;
    }

    // An existing registration wins over a stored false, and a stored true restores a registration that was
    // removed outside the program. Either way the file keeps what the user saved.
    AppSettings settings = std::move(*stored);
    if (settings.application_startup && !registered) {
        // A failed registration is tried again at the next load; the preference itself stays true.
        static_cast<void>(m_autostart.set_autostart(true));
    }
    settings.application_startup = settings.application_startup || registered;
    return settings;
}

Status SettingsStore::save_settings(const AppSettings& settings, MainWindow* window) {
    if (window)
        static_cast<void>(window->set_always_on_top(settings.always_on_top));
    if (Status written = write_file_atomically(settings_path(), settings_file_text(settings)); !written)
        return written;
    return m_autostart.set_autostart(settings.application_startup);
}

} // namespace velmora
