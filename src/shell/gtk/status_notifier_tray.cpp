// The StatusNotifierItem D-Bus interface over GDBus, with its menu exported by libdbusmenu-gtk3.

#include "shell/gtk/status_notifier_tray.h"

#include <algorithm>
#include <cstdint>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Shows the program in the desktop's tray by serving an item object and a menu on the session bus.
// A menu is built first as GTK widgets, then handed over with the handlers to make the icon, which
// publishes both and registers with each watcher that appears. Widget and bus work runs on the
// main thread through MainThreadCalls, while clicks leave it through the dispatcher. The widgets
// sit in a shared tree, so a menu entry held elsewhere stays usable after the menu object is gone.
constexpr const char* k_item_path = "/StatusNotifierItem";
// Used both to export the menu and to answer the item's Menu property; the two must agree or hosts
// look for the menu in the wrong place.
constexpr const char* k_menu_path = "/MenuBar";
constexpr const char* k_watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* k_watcher_path = "/StatusNotifierWatcher";
constexpr const char* k_title = "Velmora";
constexpr const char* k_closed_error = "the tray is no longer available";

// Hosts draw the item at panel size; larger pixmaps would only add bytes to every property read.
constexpr int k_largest_pixmap = 64;

// GDBus checks incoming calls and property reads against this description before it runs the
// callbacks, so a property answered in on_get_property must also be declared here.
constexpr const char* k_item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes ownership of the error: the message is copied before the error is freed. A null error
// gives "unknown error".
std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr)
        g_error_free(error);
    return text;
}

// Runs `release` on the main thread: now when called there, otherwise queued. GObjects of GTK and of the
// D-Bus menu must be finalized on the thread whose loop dispatches their signals.
void release_on_main_thread(const MainThread& main_thread, std::function<void()> release) {
    if (main_thread.is_current())
        release();
    else
        main_thread.post(std::move(release));
}

// Where the menu's clicks go. Main thread only; empty until the icon attaches the menu handler.
struct ActivationRoute {
    // Entries are connected before the icon exists, so they share this slot and publish fills it
    // in later.
    std::function<void(const std::string& id)> forward;
};

// Attached to one entry's "activate" signal and freed with the widget.
struct Activation {
    // Holds the route and not the MenuTree: the tree owns the widget that owns this record, so a
    // pointer back to the tree would keep all of them alive for good.
    std::shared_ptr<ActivationRoute> route;
    std::string id;
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
    const auto& activation = *static_cast<Activation*>(data);
    // A host may still send a click for an entry it shows disabled; the entry's action must not run then.
    if (!gtk_widget_is_sensitive(GTK_WIDGET(item)))
        return;
    // A click that comes before publish has set the route is dropped.
    if (activation.route->forward)
        activation.route->forward(activation.id);
}

void free_activation(gpointer data, GClosure*) {
    // Has the shape of a GClosureNotify; GObject calls it when the signal handler's closure is
    // finalized.
    delete static_cast<Activation*>(data);
}

// The GtkMenu and its items, shared by the menu, its entries and the icon, which may outlive one another.
class MenuTree {
public:
    // A new GTK menu carries a floating reference. Sinking it makes that reference the tree's own,
    // to be given back in the destructor.
    MenuTree(const MainThread& main_thread, GtkWidget* menu)
        : m_main_thread(main_thread), m_menu(GTK_WIDGET(g_object_ref_sink(menu))),
          m_route(std::make_shared<ActivationRoute>()) {}

    ~MenuTree() {
        // The job may run after this object is gone, so it captures the plain pointer and not
        // `this`.
        GtkWidget* menu = m_menu;
        release_on_main_thread(m_main_thread, [menu] {
            // Destroying makes GTK take the menu and its items apart; the unref then gives up the
            // tree's own reference.
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        });
    }

    MenuTree(const MenuTree&) = delete;
    MenuTree& operator=(const MenuTree&) = delete;

    GtkWidget* menu() const { return m_menu; }
    const std::shared_ptr<ActivationRoute>& route() const { return m_route; }

private:
    MainThread m_main_thread;
    GtkWidget* m_menu;
    std::shared_ptr<ActivationRoute> m_route;
};

class GtkTrayEntry final : public TrayMenuEntry {
public:
    GtkTrayEntry(MainThreadCalls calls, std::shared_ptr<MenuTree> tree, GtkMenuItem* item)
        : m_calls(std::move(calls)), m_tree(std::move(tree)), m_item(item) {}

    Status set_label(const std::string& label) override {
        // The label is captured by reference, so this relies on run not returning while the
        // operation can still use it.
        return m_calls.run([this, &label] {
            // An unchanged label is left alone: the refresh runs every second, and each change is a signal
            // to the host.
            const gchar* current = gtk_menu_item_get_label(m_item);
            if (current == nullptr || label != current)
                gtk_menu_item_set_label(m_item, label.c_str());
            return Status::success();
        });
    }

    Status set_enabled(bool enabled) override {
        return m_calls.run([this, enabled] {
            // This does more than grey the entry out: on_item_activate checks the same flag before
            // it forwards a click.
            gtk_widget_set_sensitive(GTK_WIDGET(m_item), enabled ? TRUE : FALSE);
            return Status::success();
        });
    }

private:
    MainThreadCalls m_calls;
    std::shared_ptr<MenuTree> m_tree; // keeps m_item alive
    GtkMenuItem* m_item;
};

class GtkTrayMenu final : public TrayMenu {
public:
    explicit GtkTrayMenu(std::shared_ptr<MenuTree> tree) : m_tree(std::move(tree)) {}

    std::shared_ptr<TrayMenuEntry> entry(std::string_view id) override {
        // The map's std::less<> lets a string_view be looked up without building a string. An
        // unknown id gives null.
        auto found = m_entries.find(id);
        return found == m_entries.end() ? nullptr : found->second;
    }

    const std::shared_ptr<MenuTree>& tree() const { return m_tree; }

    // Only while the menu is built, on the main thread.
    bool add_entry(std::string id, std::shared_ptr<GtkTrayEntry> entry) {
        // emplace does not replace an existing entry, so a repeated id returns false and the first
        // entry stays.
        return m_entries.emplace(std::move(id), std::move(entry)).second;
    }

private:
    std::shared_ptr<MenuTree> m_tree;
    std::map<std::string, std::shared_ptr<GtkTrayEntry>, std::less<>> m_entries;
};

// Main thread. Appends `items` to `shell`; an error names an entry that cannot be told apart.
Status append_items(GtkMenuShell* shell, const std::vector<TrayMenuItem>& items, GtkTrayMenu& menu,
                    const MainThreadCalls& calls) {
    // Submenus recurse with the same `menu`, so ids must be unique across the whole tree: "open"
    // at the top level and "open" inside a submenu is an error. Separators and submenu titles get
    // no id.
    for (const TrayMenuItem& item : items) {
        GtkWidget* widget = nullptr;
        switch (item.kind) {
        case TrayMenuItem::Kind::separator:
            widget = gtk_separator_menu_item_new();
            break;
        case TrayMenuItem::Kind::submenu: {
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            GtkWidget* submenu = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            if (Status children = append_items(GTK_MENU_SHELL(submenu), item.children, menu, calls);
                !children) {
                // Entries of this submenu may already be in `menu` and point at widgets destroyed
                // here, so after an error the caller must drop the whole menu, as create_menu
                // does.
                gtk_widget_destroy(widget);
                return children;
            }
            break;
        }
        case TrayMenuItem::Kind::entry: {
            widget = gtk_menu_item_new_with_label(item.label.c_str());
            auto entry = std::make_shared<GtkTrayEntry>(calls, menu.tree(), GTK_MENU_ITEM(widget));
            if (!menu.add_entry(item.id, std::move(entry))) {
                gtk_widget_destroy(widget);
                return make_error("the tray menu has two entries named " + item.id);
            }
            // The signal data holds a copy of the id, because `items` is only borrowed for the
            // build. free_activation deletes it together with the handler.
            g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                                  new Activation{menu.tree()->route(), item.id}, free_activation,
                                  G_CONNECT_DEFAULT);
            break;
        }
        }
        gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
        gtk_menu_shell_append(shell, widget);
    }
    return Status::success();
}

// The pixels of a pixbuf as a StatusNotifierItem pixmap: width, height and ARGB32 in network byte order.
GVariant* pixmap_of(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    // Rows may be padded, so the next row starts at the row stride and not at width times
    // channels: 5 pixels of 3 channels use 15 bytes, but the stride may be 16.
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);

    std::vector<guint8> argb;
    argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guint8* pixel = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            // Alpha moves from last to first: the bytes 11 22 33 80 become 80 11 22 33. Without an
            // alpha channel the pixel counts as opaque, so 11 22 33 becomes ff 11 22 33.
            argb.push_back(alpha ? pixel[3] : 0xff);
            argb.push_back(pixel[0]);
            argb.push_back(pixel[1]);
            argb.push_back(pixel[2]);
        }
    }
    // The array copies the bytes, so the vector may go at the end of the function.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    return g_variant_new("(ii@ay)", width, height, bytes);
}

// Main thread: the default window icon, in the sizes a panel uses (all of them when every one is larger).
GVariant* default_icon_pixmaps() {
    GList* icons = gtk_window_get_default_icon_list();
    // With widths of 16, 48 and 256 only the first two are sent. With 128 and 256 none fits the
    // limit, so both are sent rather than leaving the item without a picture.
    bool any_small = false;
    for (GList* link = icons; link != nullptr; link = link->next)
        any_small = any_small || gdk_pixbuf_get_width(GDK_PIXBUF(link->data)) <= k_largest_pixmap;

    GVariantBuilder builder;
    // The type is given in full, so that a program without default icons still yields a valid
    // empty array.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (GList* link = icons; link != nullptr; link = link->next) {
        auto* pixbuf = GDK_PIXBUF(link->data);
        if (!any_small || gdk_pixbuf_get_width(pixbuf) <= k_largest_pixmap)
            g_variant_builder_add_value(&builder, pixmap_of(pixbuf));
    }
    // Frees the list alone; GTK keeps the ownership of the pixbufs in it.
    g_list_free(icons);
    // Sinks the floating reference, so the caller owns the value and can answer many property
    // reads from it.
    return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// An empty array has no child to take its type from, so the element type is passed. The result is
// floating, ready for a container or GDBus to consume.
GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

} // namespace

// The item on the bus. Its D-Bus callbacks hold it through a weak reference, so it may be dropped on any
// thread while the main loop is dispatching a call to it.
class StatusNotifierIcon final : public TrayIcon, public std::enable_shared_from_this<StatusNotifierIcon> {
public:
    // Only stores its arguments. The bus work waits for publish, because weak_from_this gives
    // nothing usable until a shared_ptr owns the object.
    StatusNotifierIcon(const MainThread& main_thread, MainThreadCalls calls, std::string id,
                       std::string tooltip, std::shared_ptr<MenuTree> tree, TrayHandlers handlers,
                       StatusNotifierTray::Dispatcher dispatcher)
        : m_main_thread(main_thread), m_calls(std::move(calls)), m_id(std::move(id)),
          m_tooltip(std::move(tooltip)), m_tree(std::move(tree)), m_handlers(std::move(handlers)),
          m_dispatcher(std::move(dispatcher)) {}

    ~StatusNotifierIcon() override {
        // publish can fail half way, so each step is undone only if its id or pointer was set.
        if (m_watch != 0)
            g_bus_unwatch_name(m_watch);
        if (m_registration != 0)
            g_dbus_connection_unregister_object(m_connection, m_registration);
        // The release may be queued and run after the destructor, so it works on copies of the
        // pointers and not on the members.
        GDBusConnection* connection = m_connection;
        DbusmenuServer* server = m_server;
        GVariant* pixmaps = m_pixmaps;
        release_on_main_thread(m_main_thread, [connection, server, pixmaps] {
            if (server != nullptr)
                g_object_unref(server);
            if (pixmaps != nullptr)
                g_variant_unref(pixmaps);
            if (connection != nullptr)
                g_object_unref(connection);
        });
    }

    StatusNotifierIcon(const StatusNotifierIcon&) = delete;
    StatusNotifierIcon& operator=(const StatusNotifierIcon&) = delete;

    // Main thread: exports the menu and the item, and watches for StatusNotifierWatchers to register with.
    Status publish() {
        GError* error = nullptr;
        // This is the process's shared session connection; the reference gained here is given back
        // in the destructor.
        m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (m_connection == nullptr)
            return make_error("cannot reach the session bus: " + take_error(error));

        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_item_xml, &error);
        if (node == nullptr)
            return make_error(take_error(error));
        static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
        // The callbacks get a heap-allocated weak pointer, which free_weak_self deletes with the
        // registration. A strong one would keep the icon alive for as long as it is registered,
        // and its destructor is what ends the registration.
        m_registration =
            g_dbus_connection_register_object(m_connection, k_item_path, node->interfaces[0], &vtable,
                                              new std::weak_ptr(weak_from_this()), free_weak_self, &error);
        // The registration holds its own reference to the interface description, so the parsed
        // node can go whether or not registering worked.
        g_dbus_node_info_unref(node);
        if (m_registration == 0)
            return make_error("cannot serve the tray item: " + take_error(error));

        // The object is already on the bus, but its calls are dispatched by this thread's loop, so
        // no property read can arrive before the pixmaps are set.
        m_pixmaps = default_icon_pixmaps();

        // The server follows the GTK menu from here on: labels, sensitivity and the layout.
        m_server = dbusmenu_server_new(k_menu_path);
        DbusmenuMenuitem* root = dbusmenu_gtk_parse_menu_structure(m_tree->menu());
        if (root == nullptr)
            return make_error("cannot export the tray menu");
        dbusmenu_server_set_root(m_server, root);
        // The server keeps its own reference to the root, so the one from the parser is given up.
        g_object_unref(root);

        std::weak_ptr<StatusNotifierIcon> weak_self = weak_from_this();
        auto dispatcher = m_dispatcher;
        auto menu_handler = m_handlers.menu;
        // Captures copies of the dispatcher and the handler instead of the icon, so the route,
        // which lives in the shared tree, does not keep the icon alive. Without a menu handler,
        // clicks are dropped.
        m_tree->route()->forward = [dispatcher, menu_handler](const std::string& id) {
            if (menu_handler)
                dispatcher([menu_handler, id] { menu_handler(id); });
        };

        // Comes last, so that a watcher hears of the item only once the item and its menu can be
        // read. Nothing needs doing when a watcher vanishes, hence the null callback.
        m_watch = g_bus_watch_name_on_connection(m_connection, k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_watcher_appeared, nullptr, new std::weak_ptr(weak_self),
                                                 free_weak_self);
        return Status::success();
    }

    Status set_tooltip(const std::string& tooltip) override {
        return m_calls.run([this, &tooltip] {
            // An unchanged text sends no signal, which spares hosts a needless read of the
            // property.
            if (tooltip == m_tooltip)
                return Status::success();
            // Stored before the signal goes out: NewToolTip carries no text, and a host answers it
            // by reading the ToolTip property, which is served from this member.
            m_tooltip = tooltip;
            GError* error = nullptr;
            if (!g_dbus_connection_emit_signal(m_connection, nullptr, k_item_path,
                                               "org.kde.StatusNotifierItem", "NewToolTip", nullptr, &error))
                return Status(make_error(take_error(error)));
            return Status::success();
        });
    }

private:
    using WeakSelf = std::weak_ptr<StatusNotifierIcon>;

    static void free_weak_self(gpointer data) { delete static_cast<WeakSelf*>(data); }

    static std::shared_ptr<StatusNotifierIcon> lock(gpointer data) {
        // Gives null once the last owner has dropped the icon; otherwise the result keeps it alive
        // for the length of the callback.
        return static_cast<WeakSelf*>(data)->lock();
    }

    // Every watcher that appears learns of the item: the one that is there at start-up, and any started
    // later (a panel restarted, or started after the program). Its answer is of no use to the item.
    static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                                    gpointer data) {
        if (!lock(data))
            return;
        // Passes only the connection's unique name, so the watcher looks for the item at the
        // customary path, the one in k_item_path. The call goes to the owner that has just
        // appeared, and no callback waits for the reply.
        g_dbus_connection_call(connection, owner, k_watcher_path, k_watcher_name,
                               "RegisterStatusNotifierItem",
                               g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                               gpointer data) {
        auto self = lock(data);
        // Every call is answered, even when the icon is gone or the method has no use here, so
        // that the host is not left waiting. The answer goes out before the handler is queued and
        // does not wait for it.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // The left click. The right click (ContextMenu) opens the exported menu in the host by itself; the
        // middle click (SecondaryActivate) and the wheel (Scroll) have no use here.
        if (self && g_strcmp0(method, "Activate") == 0 && self->m_handlers.icon) {
            // Copied because the dispatched job may run after the icon has been dropped.
            auto icon_handler = self->m_handlers.icon;
            self->m_dispatcher([icon_handler] { icon_handler(TrayIconEvent::left_click); });
        }
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError** error, gpointer data) {
        auto self = lock(data);
        if (!self) {
            // GDBus requires the error to be set whenever a property getter returns null.
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "%s", k_closed_error);
            return nullptr;
        }
        const std::string_view name = property;
        if (name == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (name == "Id")
            return g_variant_new_string(self->m_id.c_str());
        if (name == "Title")
            return g_variant_new_string(k_title);
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        // GDBus takes over a reference to the value it is given. The extra one keeps the stored
        // pixmaps alive for the next read.
        if (name == "IconPixmap")
            return g_variant_ref(self->m_pixmaps);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return no_pixmaps();
        // The fields are icon name, pixmaps, title and text; the tooltip goes in as the title.
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), self->m_tooltip.c_str(), "");
        // Tells hosts that the item is more than a menu, so a left click arrives as Activate.
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (name == "Menu")
            return g_variant_new_object_path(k_menu_path);
        // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName: the item has
        // pixels, not themed names.
        return g_variant_new_string("");
    }

    MainThread m_main_thread;
    MainThreadCalls m_calls;
    std::string m_id;
    std::string m_tooltip; // main thread only
    std::shared_ptr<MenuTree> m_tree;
    TrayHandlers m_handlers;
    StatusNotifierTray::Dispatcher m_dispatcher;

    // The zero and null values below mean "not acquired yet", which is what the destructor tests.
    GDBusConnection* m_connection = nullptr;
    guint m_registration = 0;
    guint m_watch = 0;
    DbusmenuServer* m_server = nullptr;
    GVariant* m_pixmaps = nullptr;
};

StatusNotifierTray::StatusNotifierTray(const MainThread& main_thread, Dispatcher dispatcher)
    : m_main_thread(main_thread), m_calls(main_thread, k_closed_error), m_dispatcher(std::move(dispatcher)) {}

StatusNotifierTray::~StatusNotifierTray() = default;

Result<std::unique_ptr<TrayMenu>> StatusNotifierTray::create_menu(const std::vector<TrayMenuItem>& items) {
    return m_calls.run([this, &items]() -> Result<std::unique_ptr<TrayMenu>> {
        auto menu = std::make_unique<GtkTrayMenu>(std::make_shared<MenuTree>(m_main_thread, gtk_menu_new()));
        // On an error the half-built menu goes out of scope here and takes its widgets with it.
        if (Status built = append_items(GTK_MENU_SHELL(menu->tree()->menu()), items, *menu, m_calls); !built)
            return make_error(built.error());
        // A hidden GTK item would be exported as an invisible D-Bus item.
        gtk_widget_show_all(menu->tree()->menu());
        return std::unique_ptr<TrayMenu>(std::move(menu));
    });
}

Status StatusNotifierTray::create_icon(const std::string& id, const std::string& tooltip,
                                       std::unique_ptr<TrayMenu> menu, TrayHandlers handlers) {
    // Only a menu made by create_menu has the widget tree needed here. A null menu also fails the
    // cast and gets the same error.
    auto* own_menu = dynamic_cast<GtkTrayMenu*>(menu.get());
    if (own_menu == nullptr)
        return make_error("the tray menu was not made by this tray");
    return m_calls.run([&]() -> Status {
        {
            // The lock covers just this check, so find_icon on other threads is not held up by the
            // bus calls in publish. Any stored icon refuses a second one, even under a different
            // id.
            std::lock_guard guard(m_mutex);
            if (!m_icons.empty())
                return make_error("a tray icon exists already");
        }
        auto icon = std::make_shared<StatusNotifierIcon>(m_main_thread, m_calls, id, tooltip,
                                                         own_menu->tree(), std::move(handlers), m_dispatcher);
        // If publishing fails, the icon is dropped here and its destructor undoes the steps that
        // had succeeded.
        if (Status published = icon->publish(); !published)
            return published;
        std::lock_guard guard(m_mutex);
        // Stored only after publish has worked, so find_icon cannot return an icon that is not on
        // the bus.
        m_icons.emplace(id, std::move(icon));
        return Status::success();
    });
}

std::shared_ptr<TrayIcon> StatusNotifierTray::find_icon(std::string_view id) {
    // The lock guards the lookup only; the returned shared_ptr keeps the icon alive for the caller
    // afterwards. An unknown id gives null.
    std::lock_guard guard(m_mutex);
    auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : found->second;
}

void StatusNotifierTray::shut_down() {
    // Closes only the path for calls to the main thread; the stored icons are left as they are.
    m_calls.close();
}

} // namespace velmora
