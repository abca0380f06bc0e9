/*
 * Builds the start-up record, puts it into the bridge script's source, and settles the page's
 * theme and background colour. The record stays a JSON value until bridge_with_startup writes it
 * out as text. The functions share no state.
 */
#include "shell/page_startup.h"

namespace velmora {

Json page_startup_record(std::string_view platform, const AppSettings& settings) {
    Json record = Json::object();
    record["platform"] = std::string(platform);
    record["settings"] = to_json(settings);
    return record;
}

Result<std::string> bridge_with_startup(std::string_view bridge_source, const Json& record) {
    const std::size_t at = bridge_source.find(k_startup_marker);
    if (at == std::string_view::npos)
        return make_error("the page bridge has no place for the start-up record");
    // The second search begins just past the first match, and runs before the record is inserted,
    // so marker text inside a setting cannot count as a repeat.
    if (bridge_source.find(k_startup_marker, at + k_startup_marker.size()) != std::string_view::npos)
        return make_error("the page bridge has more than one place for the start-up record");
    // Escaped to ASCII, so that no line or paragraph separator and no text encoding question can reach the
    // script's source.
    const std::string text = record.dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string script;
    script.reserve(bridge_source.size() + text.size());
    script.append(bridge_source.substr(0, at));
    script.append(text);
    script.append(bridge_source.substr(at + k_startup_marker.size()));
    return script;
}

PageTheme resolve_page_theme(std::string_view theme, bool system_prefers_dark) {
    if (theme == "system")
        return system_prefers_dark ? PageTheme::dark : PageTheme::light;
    return theme == "light" ? PageTheme::light : PageTheme::dark;
}

// Stricter than resolve_page_theme: "system" or a misspelt name gives nothing here, where that
// function would still choose a theme.
std::optional<PageTheme> page_theme_named(std::string_view name) {
    if (name == "light")
        return PageTheme::light;
    if (name == "dark")
        return PageTheme::dark;
    return std::nullopt;
}

PageColour page_background(PageTheme theme) {
    // The same colours as the page's styles/base.css.
    if (theme == PageTheme::light)
        return {0xee, 0xf2, 0xf8};
    return {0x20, 0x23, 0x2a};
}

} // namespace velmora
