#pragma once

// What the page is handed before its first script runs, and the colour the window shows behind the page.

#include "core/json.h"
#include "core/result.h"
#include "settings/app_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The text in the bridge's source that the start-up record replaces; it stands there as `null`, so the bridge
// still runs (without a record) where nothing replaced it.
inline constexpr std::string_view k_startup_marker = "/* velmora:startup */ null";

// The record the page finds as `window.velmora.startup`: { "platform": platform, "settings": the stored
// settings record, in the key order of settings.json }.
Json page_startup_record(std::string_view platform, const AppSettings& settings);

// The bridge's source with the start-up record in place of its one marker. The record is written as JSON
// with every non-ASCII character escaped, which is a JavaScript expression whatever the settings' strings
// hold. A source without exactly one marker is refused: the page would start without its record.
Result<std::string> bridge_with_startup(std::string_view bridge_source, const Json& record);

enum class PageTheme { light, dark };

// The page's own rule: "system" follows the system's preference, "light" is light, anything else is dark.
PageTheme resolve_page_theme(std::string_view theme, bool system_prefers_dark);

// The theme the page names when it reports its look ("light" or "dark"); nothing for any other text.
std::optional<PageTheme> page_theme_named(std::string_view name);

struct PageColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const PageColour&, const PageColour&) = default;
};

// The window colour of the page's theme (its --bg-window), shown behind the page until it has drawn.
PageColour page_background(PageTheme theme);

} // namespace velmora
