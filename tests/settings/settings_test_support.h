#pragma once

// Settings records and file texts shared by the settings tests.

#include "settings/app_settings.h"

#include <string>

namespace velmora::testing {

// A record in which every field differs from its default, so that a field read into the wrong member or
// left at its default shows.
inline AppSettings stored_settings() {
    AppSettings settings;
    settings.notifications = false;
    settings.hotkeys = false;
    settings.application_startup = true;
    settings.save_timer_type = false;
    settings.run_minimized = true;
    settings.hide_on_close = false;
    settings.prevent_sleep = false;
    settings.hibernation_instead_of_sleep = true;
    settings.forced_shutdown = true;
    settings.remove_developer_icon = true;
    settings.decrease_volume_gradually = true;
    settings.volume_decrease_interval_min = 7;
    settings.volume_decrease_percentage = 3;
    settings.volume_decrease_min_level = 11;
    settings.always_on_top = true;
    settings.language = "en";
    settings.theme = "dark";
    settings.dry_run = true;
    settings.sync_with_task_scheduler = true;
    settings.restore_timer_on_startup = false;
    settings.last_timer_seconds = 5400;
    settings.last_action = PowerAction::hibernate;
    settings.last_timer_mode = TimerMode::idle;
    return settings;
}

// The file text of `settings` after `edit` changed its JSON object.
template <class Edit> std::string edited_file_text(const AppSettings& settings, Edit edit) {
    Json object = to_json(settings);
    edit(object);
    return to_pretty_json(object);
}

} // namespace velmora::testing
