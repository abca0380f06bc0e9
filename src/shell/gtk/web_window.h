#pragma once

// The WebKitGTK web context and view, and the GTK toplevel "main" that holds them.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmora {

inline constexpr const char* k_window_title = "فيلمورا | Velmora";
inline constexpr int k_window_width = 640;
inline constexpr int k_window_height = 285;

// The context serves our scheme and grants our page the notification permission. It keeps WebKit's website
// data in the user's data and cache folders (XDG_DATA_HOME, XDG_CACHE_HOME) under the program's name: an
// ephemeral context was tried and does not apply the notification permissions given to it. With `automation`
// it accepts a WebDriver session, which gets `view_for_automation` (set once the view exists) as its
// browsing context.
WebKitWebContext* create_web_context(bool automation, WebKitWebView** view_for_automation);

// A view that stays on our page: navigation only to our start page, no new windows, notification
// permission granted to our page and every other permission refused.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation);

// The frameless, fixed-size, centred window "main" holding `view`, built but not yet shown. Under
// automation the view's "close" closes the window.
GtkWindow* create_main_window(GtkApplication* application, WebKitWebView* view, bool automation);

} // namespace velmora
