// The WebKitGTK web context and view, and the GTK toplevel "main" that holds them.

#include "shell/gtk/web_window.h"

#include "shell/gtk/page_scheme.h"
#include "shell/gtk/signal_connect.h"

#include <string_view>
#include <utility>

namespace velmora {

namespace {

// The WebDriver session's name for the program: capabilities ask for browserName "velmora".
constexpr const char* k_automation_name = "velmora";
// Where the view keeps its page-load hook, and the window its background style.
constexpr const char* k_page_load_hook_key = "velmora-page-load-hook";
constexpr const char* k_background_style_key = "velmora-background-style";

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer view_for_automation) {
    return *static_cast<WebKitWebView**>(view_for_automation);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer view_for_automation) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, k_automation_name);
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    connect(session, "create-web-view", on_automation_create_view, view_for_automation);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer before_page_load) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (is_own_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
            // The page's document is made only after this decision, so what the hook injects is in place
            // before the page's first script runs.
            (*static_cast<PageLoadHook*>(before_page_load))();
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && is_own_page(webkit_web_view_get_uri(view)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Our page may show notifications from the start, so that its permission query answers "granted" without a
// prompt; WebKit asks for these lists whenever it starts a web process.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer) {
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(k_page_uri);
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
}

void on_view_close(WebKitWebView*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

} // namespace

WebKitWebContext* create_web_context(bool automation, WebKitWebView** view_for_automation) {
    WebKitWebContext* context = webkit_web_context_new();
    register_page_scheme(context);
    connect(context, "initialize-notification-permissions", on_initialize_notification_permissions, nullptr);
    if (automation) {
        connect(context, "automation-started", on_automation_started, view_for_automation);
        webkit_web_context_set_automation_allowed(context, TRUE);
    }
    return context;
}

WebKitWebView* create_web_view(WebKitWebContext* context, WebKitUserContentManager* content, bool automation,
                               PageLoadHook before_page_load) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              automation ? TRUE : FALSE, nullptr));
    // Owned by the view, so that it lives exactly as long as the handler that calls it.
    auto* hook = new PageLoadHook(std::move(before_page_load));
    g_object_set_data_full(G_OBJECT(view), k_page_load_hook_key, hook,
                           [](gpointer data) { delete static_cast<PageLoadHook*>(data); });
    connect(view, "decide-policy", on_decide_policy, hook);
    // A small page with a few transitions: drawn without GL compositing it takes a fraction of the memory
    // and CPU, and starts without setting GL up.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    connect(view, "create", on_create, nullptr);
    connect(view, "permission-request", on_permission_request, nullptr);
    return view;
}

GtkWindow* create_main_window(GtkApplication* application) {
    auto* window = GTK_WINDOW(gtk_application_window_new(application));
    gtk_window_set_title(window, k_window_title);
    gtk_window_set_decorated(window, FALSE);
    // A window that cannot be resized takes its size from its request, not from the default size.
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_size_request(GTK_WIDGET(window), k_window_width, k_window_height);
    gtk_window_set_default_size(window, k_window_width, k_window_height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_skip_taskbar_hint(window, FALSE);
    // No delete-event handler: closing the window by any means ends the program. Only the page's close
    // button consults hide_on_close, through the close_window command.
    return window;
}

void close_window_with_view(WebKitWebView* view, GtkWindow* window) {
    connect(view, "close", on_view_close, window);
}

void set_page_background(GtkWindow* window, WebKitWebView* view, PageColour colour) {
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &rgba);
    set_window_background(window, colour);
}

void set_window_background(GtkWindow* window, PageColour colour) {
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};

    // One style provider per window, kept on the window and given new rules on each change.
    auto* style = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), k_background_style_key));
    if (style == nullptr) {
        style = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                       GTK_STYLE_PROVIDER(style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_set_data_full(G_OBJECT(window), k_background_style_key, style, g_object_unref);
    }
    char rule[64];
    g_snprintf(rule, sizeof rule, "window { background-color: #%02x%02x%02x; }", colour.red, colour.green,
               colour.blue);
    gtk_css_provider_load_from_data(style, rule, -1, nullptr);

    // The X server fills a window that has just been mapped with the window's own background until the
    // first picture arrives; without one that is black.
    gtk_widget_realize(GTK_WIDGET(window));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(GTK_WIDGET(window)), &rgba);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool system_prefers_dark(GtkWidget* widget) {
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &theme_name, nullptr);
    const std::string_view name = theme_name == nullptr ? "" : theme_name;
    const bool dark_theme = name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
    g_free(theme_name);
    const char* forced = g_getenv("GTK_THEME");
    return prefer_dark != FALSE || dark_theme ||
           (forced != nullptr && std::string_view(forced).ends_with(":dark"));
}

} // namespace velmora
