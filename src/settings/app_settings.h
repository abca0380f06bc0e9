#pragma once

// The settings record, its strict reader and its two written forms.

#include "core/json.h"
#include "core/result.h"
#include "timer/timer_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

struct AppSettings {
    bool notifications = true;
    bool hotkeys = true;
    bool application_startup = false; // the default record takes it from the autostart registration
    bool save_timer_type = true;
    bool run_minimized = false;
    bool hide_on_close = true;
    bool prevent_sleep = true;
    bool hibernation_instead_of_sleep = false;
    bool forced_shutdown = false;
    bool remove_developer_icon = false;
    bool decrease_volume_gradually = false;
    std::uint32_t volume_decrease_interval_min = 5;
    std::uint32_t volume_decrease_percentage = 2;
    std::uint32_t volume_decrease_min_level = 5;
    bool always_on_top = false;
    std::string language = "ar";
    std::string theme = "system";
    bool dry_run = false;
    bool sync_with_task_scheduler = false;
    bool restore_timer_on_startup = true;
    std::uint64_t last_timer_seconds = 3600;
    PowerAction last_action = PowerAction::shutdown;
    TimerMode last_timer_mode = TimerMode::countdown;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// Reads one settings object: keys in any order, unknown keys skipped, a duplicated key, a wrong type, an
// out-of-range number or an unknown enumeration name rejected, the first missing required key named
// ("missing field `hotkeys`"); a missing restore_timer_on_startup is true.
Result<AppSettings> settings_from_json(const Json& object);
// The same for a whole text (settings.json): also rejects trailing content and text that is not UTF-8.
Result<AppSettings> parse_settings(std::string_view text);

// The 23 keys in their fixed order.
Json to_json(const AppSettings& settings);
// The bytes of settings.json: pretty, two-space indent, no line break after the closing brace.
std::string settings_file_text(const AppSettings& settings);

} // namespace velmora
