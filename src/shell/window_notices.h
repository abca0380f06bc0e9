#pragma once

// What the user is told when the window cannot be shown at all.

#include <string>
#include <string_view>

namespace velmora {

struct WindowNotice {
    std::string title;
    std::string body;
};

// The window needs the WebView2 runtime and there is none that works: the program goes on from its tray, and
// the user may open the runtime's download page. In the language of the settings (Arabic unless "en").
WindowNotice missing_runtime_notice(std::string_view language);

// Where the WebView2 runtime is offered for download.
inline constexpr std::string_view k_webview_runtime_page =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

} // namespace velmora
