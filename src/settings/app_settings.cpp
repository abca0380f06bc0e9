/*
 * Converts the settings record to and from JSON. Reading goes from the text through
 * parse_json_strict to settings_from_json, which lets read_record work through a table of keys and
 * reader functions; writing goes through to_json, which names the same keys by hand. The two lists
 * have to stay in step: a required key that is in the table but not in to_json makes a saved file
 * unreadable, and SettingsStore then falls back to the defaults. Nothing is kept between calls.
 */
#include "settings/app_settings.h"

#include "core/record_reader.h"

#include <array>

namespace velmora {

namespace {

// The modes a stored last_timer_mode may name. A mode missing here could still be written by
// to_json, but the next read would reject the whole record.
constexpr std::array timer_modes{TimerMode::countdown, TimerMode::specific_time, TimerMode::idle};

// Enum fields need a reader of their own, because read_enum takes the permitted values and the
// function that names them. That function is json_name, which to_json writes with too, so both
// directions agree on the spelling.
Status read_last_action(const Json& value, AppSettings& settings) {
    return read_enum(value, all_power_actions, json_name, settings.last_action);
}

Status read_last_timer_mode(const Json& value, AppSettings& settings) {
    return read_enum(value, timer_modes, json_name, settings.last_timer_mode);
}

constexpr auto required = Presence::required;

// The 23 fields in their fixed order; the order decides which missing key is named first.
constexpr std::array<RecordField<AppSettings>, 23> settings_fields{{
    {"notifications", required, read_member<&AppSettings::notifications>},
    {"hotkeys", required, read_member<&AppSettings::hotkeys>},
    {"application_startup", required, read_member<&AppSettings::application_startup>},
    {"save_timer_type", required, read_member<&AppSettings::save_timer_type>},
    {"run_minimized", required, read_member<&AppSettings::run_minimized>},
    {"hide_on_close", required, read_member<&AppSettings::hide_on_close>},
    {"prevent_sleep", required, read_member<&AppSettings::prevent_sleep>},
    {"hibernation_instead_of_sleep", required, read_member<&AppSettings::hibernation_instead_of_sleep>},
    {"forced_shutdown", required, read_member<&AppSettings::forced_shutdown>},
    {"remove_developer_icon", required, read_member<&AppSettings::remove_developer_icon>},
    {"decrease_volume_gradually", required, read_member<&AppSettings::decrease_volume_gradually>},
    {"volume_decrease_interval_min", required, read_member<&AppSettings::volume_decrease_interval_min>},
    {"volume_decrease_percentage", required, read_member<&AppSettings::volume_decrease_percentage>},
    {"volume_decrease_min_level", required, read_member<&AppSettings::volume_decrease_min_level>},
    {"always_on_top", required, read_member<&AppSettings::always_on_top>},
    {"language", required, read_member<&AppSettings::language>},
    {"theme", required, read_member<&AppSettings::theme>},
    {"dry_run", required, read_member<&AppSettings::dry_run>},
    {"sync_with_task_scheduler", required, read_member<&AppSettings::sync_with_task_scheduler>},
    // The one optional key: a record without it restores the saved timer, as if it said true.
    {"restore_timer_on_startup", Presence::optional, read_member<&AppSettings::restore_timer_on_startup>},
    {"last_timer_seconds", required, read_member<&AppSettings::last_timer_seconds>},
    {"last_action", required, read_last_action},
    {"last_timer_mode", required, read_last_timer_mode},
}};

} // namespace

Result<AppSettings> settings_from_json(const Json& object) {
    // Starts from the member defaults, so an absent restore_timer_on_startup simply keeps its
    // true. A failed read drops the half-filled record and passes on only the error.
    AppSettings settings;
    if (Status read = read_record<AppSettings>(object, settings_fields, settings); !read)
        return Error{read.error()};
    return settings;
}

// Stops at the first stage that fails and returns that stage's error unchanged, so a syntax error
// hides any field error.
Result<AppSettings> parse_settings(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed)
        return Error{parsed.error()};
    return settings_from_json(*parsed);
}

Json to_json(const AppSettings& settings) {
    Json object = Json::object();
    object["notifications"] = settings.notifications;
    object["hotkeys"] = settings.hotkeys;
    object["application_startup"] = settings.application_startup;
    object["save_timer_type"] = settings.save_timer_type;
    object["run_minimized"] = settings.run_minimized;
    object["hide_on_close"] = settings.hide_on_close;
    object["prevent_sleep"] = settings.prevent_sleep;
    object["hibernation_instead_of_sleep"] = settings.hibernation_instead_of_sleep;
    object["forced_shutdown"] = settings.forced_shutdown;
    object["remove_developer_icon"] = settings.remove_developer_icon;
    object["decrease_volume_gradually"] = settings.decrease_volume_gradually;
    object["volume_decrease_interval_min"] = settings.volume_decrease_interval_min;
    object["volume_decrease_percentage"] = settings.volume_decrease_percentage;
    object["volume_decrease_min_level"] = settings.volume_decrease_min_level;
    object["always_on_top"] = settings.always_on_top;
    object["language"] = settings.language;
    object["theme"] = settings.theme;
    object["dry_run"] = settings.dry_run;
    object["sync_with_task_scheduler"] = settings.sync_with_task_scheduler;
    // Written although the reader treats it as optional: left out, a saved false would come back
    // as true.
    object["restore_timer_on_startup"] = settings.restore_timer_on_startup;
    object["last_timer_seconds"] = settings.last_timer_seconds;
    object["last_action"] = json_name(settings.last_action);
    object["last_timer_mode"] = json_name(settings.last_timer_mode);
    return object;
}

// SettingsStore writes this text as the whole file and reads it back with parse_settings.
std::string settings_file_text(const AppSettings& settings) {
    return to_pretty_json(to_json(settings));
}

} // namespace velmora
