#pragma once

// The WebKitGTK web context and view, and the GTK toplevel "main" that holds them.

#include "shell/page_startup.h"

#include <functional>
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

// Runs on the main thread each time the view is about to load our start page, before its document exists.
using PageLoadHook = std::function<void()>;

// A view that stays on our page: navigation only to our start page, no new windows, notification
// permission granted to our page and every other permission refused. `before_page_load` runs as each
// navigation to our start page is allowed.
WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation,
                               PageLoadHook before_page_load);

// The frameless, fixed-size, centred window "main", built but not yet shown and still empty: GtkMainWindow
// puts the view in it.
GtkWindow* create_main_window(GtkApplication* application);

// Under automation: the view's "close" (WebDriver closing its window) closes the window.
void close_window_with_view(WebKitWebView* view, GtkWindow* window);

// Paints `colour` behind the page: the view's own background, seen through the page's rounded corners and
// while a reloaded page has not drawn yet, and the window's, seen wherever the view has not drawn.
void set_page_background(GtkWindow* window, WebKitWebView* view, PageColour colour);
// The window's part of it alone, for a window that shows no page yet.
void set_window_background(GtkWindow* window, PageColour colour);

// Whether the desktop asks GTK programs for dark looks: the application's dark-theme preference, a dark GTK
// theme by name, or a dark variant in GTK_THEME. This is the shell's first guess for the theme "system"; the
// page's own reading (prefers-color-scheme) decides, and the colour follows the page's report.
bool system_prefers_dark(GtkWidget* widget);

} // namespace velmora
