/*
 * Drives a tray icon from both ends on one thread: the tray serves its item and menu on the
 * session connection, while the fixture plays the panel over a second connection, m_panel. Panel
 * calls are sent asynchronously and the default main context is run until the reply is in, so the
 * tray can answer in between. Clicks do not reach the recording handlers directly; the tray hands
 * them to a dispatcher that fills m_jobs, and run_dispatched() runs them later. The private bus
 * has to become the session bus before GTK or GIO first connects.
 */
#include "platform/linux/private_bus.h"
#include "shell/gtk/status_notifier_tray.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {
namespace {

constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// A panel's StatusNotifierWatcher: records the service of every item that registers.
class StandInWatcher {
public:
    // Takes the watcher's well-known name on the given bus. The handler's lock and wakeup allow it
    // to run on a thread other than the one that polls registered().
    explicit StandInWatcher(const PrivateBus& bus)
        : m_service(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", watcher_xml,
                    [this](const std::string&, GVariant* parameters, GDBusMethodInvocation* invocation) {
                        const gchar* service = nullptr;
                        // "&s" borrows the text from parameters, so it is copied into m_registered
                        // before the invocation is answered.
                        g_variant_get(parameters, "(&s)", &service);
                        {
                            std::lock_guard guard(m_lock);
                            m_registered.emplace_back(service);
                        }
                        g_dbus_method_invocation_return_value(invocation, nullptr);
                        // A loop blocked in a waiting iteration checks its condition again only
                        // after an event. The name is stored first, so the woken loop finds it.
                        g_main_context_wakeup(nullptr);
                    }) {}

    bool ok() const { return m_service.ok(); }

    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::string> registered() {
        std::lock_guard guard(m_lock);
        return m_registered;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_registered;
    // Declared last so that it is built after the lock and the list and destroyed before them; its
    // handler uses both.
    StandInService m_service;
};

// One row of the exported menu as a panel reads it.
struct MenuRow {
    int id = 0;
    std::string label;
    // This default and the one of type stand when the reply leaves the property out, which a menu
    // server may do for default values.
    bool enabled = true;
    std::string type = "standard";
    std::vector<MenuRow> children;
};

// Turns one (id, properties, children) node into a MenuRow, calling itself for submenus. The node
// stays the caller's; every reference taken here is dropped before returning. For the test menu,
// the row "More" comes back with two children and "Ready" with none.
MenuRow read_row(GVariant* node) {
    MenuRow row;
    GVariant* properties = nullptr;
    GVariant* children = nullptr;
    // "@" hands out new references to the two containers, which is why both are unreferenced at
    // the end.
    g_variant_get(node, "(i@a{sv}@av)", &row.id, &properties, &children);
    const gchar* text = nullptr;
    // The looked-up text points into properties, so it has to be copied before properties is
    // unreferenced.
    if (g_variant_lookup(properties, "label", "&s", &text))
        row.label = text;
    if (g_variant_lookup(properties, "type", "&s", &text))
        row.type = text;
    // The lookup writes a gboolean, which is as wide as an int, so the address of the bool member
    // cannot be passed instead.
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled))
        row.enabled = enabled != FALSE;
    // The children are an array of variants, so each is unwrapped twice: once out of the array and
    // once out of its box. Both steps return a new reference.
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        row.children.push_back(read_row(child));
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(properties);
    return row;
}

// The test's thread is the main thread: the tray's objects are served by its default context, which the
// fixture runs while it waits for an answer.
class StatusNotifierTrayTest : public ::testing::Test {
protected:
    // A skip or a failed assertion returns early from here, and TearDown() still runs, possibly
    // with m_panel null and no icon built.
    void SetUp() override {
        m_bus = PrivateBus::get();
        if (m_bus == nullptr)
            GTEST_SKIP() << "no dbus-daemon";
        // Comes before gtk_init_check() and g_bus_get_sync(), since the session connection is
        // shared by the whole process once it is made.
        m_bus->become_session_bus();
        // The private bus has no accessibility service to ask for.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
        m_panel = m_bus->connect();
        ASSERT_NE(m_panel, nullptr);
        // This is the shared connection that the tray's item is expected on. Its unique name
        // serves as the address for the panel's calls and as the name a watcher should record, and
        // it is copied before the reference is dropped.
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(session, nullptr);
        m_item_service = g_dbus_connection_get_unique_name(session);
        g_object_unref(session);
    }

    void TearDown() override {
        // The item leaves the bus with its last owner, so that the next test can serve its own.
        m_status.reset();
        m_pause.reset();
        m_icon.reset();
        m_tray.reset();
        // Null when SetUp() skipped before connecting.
        if (m_panel != nullptr) {
            g_dbus_connection_close_sync(m_panel, nullptr, nullptr);
            g_object_unref(m_panel);
        }
        // Runs what the teardown itself queued, so that it does not surface in the next test's
        // loop.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Runs the loop until `done` holds; other threads wake it when they change what `done` reads.
    static void run_loop_until(const std::function<bool()>& done) {
        // The condition is checked before the first blocking iteration, so one that already holds
        // returns without waiting for an event.
        while (!done())
            g_main_context_iteration(nullptr, TRUE);
    }

    // A panel's call to the item, answered while the loop runs. Null with `error` set on failure.
    GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters,
                   std::string* error = nullptr) {
        // Lives on this stack frame while the callback holds its address, so call() must not
        // return before the callback has set done.
        struct Pending {
            GVariant* reply = nullptr;
            std::string error;
            bool done = false;
        } pending;
        // A synchronous call would block the very thread that has to serve the item, and no answer
        // could come. The callback arrives through the default context that run_loop_until()
        // turns.
        g_dbus_connection_call(
            m_panel, m_item_service.c_str(), path, interface, method, parameters, nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto& answer = *static_cast<Pending*>(data);
                GError* failure = nullptr;
                // Exactly one of reply and failure is set. The error's text is copied before the
                // error is freed.
                answer.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
                if (failure != nullptr) {
                    answer.error = failure->message;
                    g_error_free(failure);
                }
                answer.done = true;
            },
            &pending);
        run_loop_until([&pending] { return pending.done; });
        if (error != nullptr)
            *error = pending.error;
        // The caller owns the reply and has to unreference it.
        return pending.reply;
    }

    // The exported menu's top-level rows. The menu is exported once its server has the bus, shortly after the
    // icon is created: until then the panel's call fails and is made again.
    std::vector<MenuRow> layout() {
        for (;;) {
            std::string error;
            // Asks for the root (id 0) with all its levels (depth -1) and no filter on property
            // names. The call consumes its floating parameters, so they are built anew for each
            // attempt.
            GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                   g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
            if (reply != nullptr) {
                // The reply holds the menu's revision first and the root node second.
                GVariant* root = g_variant_get_child_value(reply, 1);
                MenuRow row = read_row(root);
                g_variant_unref(root);
                g_variant_unref(reply);
                return row.children;
            }
            // Gives the menu's server a turn to finish exporting, without blocking when nothing is
            // due.
            g_main_context_iteration(nullptr, FALSE);
        }
    }

    // Takes the numeric id from layout(), not the entry's text id. A reply means only that the
    // event was accepted; the handler runs later, in run_dispatched().
    void click(int id) {
        GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }

    // The methods called through this helper share one signature, the two screen coordinates of
    // the click, so (0, 0) serves for all of them.
    void call_item(const char* method) {
        GVariant* reply =
            call("/StatusNotifierItem", "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 0, 0));
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }

    std::string tooltip_title() {
        GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
        if (reply == nullptr)
            return "(no answer)";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        const gchar* title = nullptr;
        // The tooltip is an icon name, a list of pixmaps, a title and a description. Null pointers
        // skip the other three, and the borrowed title is copied before value is unreferenced.
        g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
        std::string text = title;
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // Builds a small menu and its icon "main_tray" with recording handlers.
    std::unique_ptr<TrayMenu> build_menu() {
        auto menu = m_tray->create_menu({
            TrayMenuItem::entry("status", "Ready", false),
            TrayMenuItem::separator(),
            TrayMenuItem::submenu(
                "More", {TrayMenuItem::entry("pause", "Pause", false), TrayMenuItem::entry("quit", "Exit")}),
        });
        EXPECT_TRUE(menu) << (menu ? "" : menu.error());
        // Null after a failed build, so callers that go on to use the menu have to check it.
        return menu ? std::move(*menu) : nullptr;
    }

    void build_icon() {
        auto menu = build_menu();
        ASSERT_NE(menu, nullptr);
        // The entries are fetched before the menu is moved into create_icon(), after which this
        // function no longer has it.
        m_status = menu->entry("status");
        m_pause = menu->entry("pause");
        ASSERT_NE(m_status, nullptr);
        ASSERT_NE(m_pause, nullptr);
        // The handlers append to plain vectors without a lock, because they run on the test's
        // thread from run_dispatched().
        TrayHandlers handlers{[this](std::string_view id) { m_menu_clicks.emplace_back(id); },
                              [this](TrayIconEvent event) { m_icon_events.push_back(event); }};
        const Status created = m_tray->create_icon("main_tray", "Idle", std::move(menu), std::move(handlers));
        ASSERT_TRUE(created) << created.error();
        m_icon = m_tray->find_icon("main_tray");
        ASSERT_NE(m_icon, nullptr);
    }

    // Runs the jobs handed to the dispatcher, as the program's command queue would.
    void run_dispatched() {
        std::vector<std::function<void()>> jobs;
        {
            // The jobs are taken out under the lock but run after it is released; a job that led
            // to another dispatch would otherwise lock the same mutex twice.
            std::lock_guard guard(m_jobs_lock);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
    }

    PrivateBus* m_bus = nullptr;
    GDBusConnection* m_panel = nullptr;
    std::string m_item_service;
    MainThread m_main_thread;

    std::mutex m_jobs_lock;
    std::vector<std::function<void()>> m_jobs;
    // Held in an optional so that TearDown() can destroy the tray while the panel and the loop
    // still exist. The lock and the job list are declared above it because its dispatcher uses
    // them.
    std::optional<StatusNotifierTray> m_tray{std::in_place, m_main_thread, [this](std::function<void()> job) {
                                                 std::lock_guard guard(m_jobs_lock);
                                                 m_jobs.push_back(std::move(job));
                                             }};

    std::shared_ptr<TrayMenuEntry> m_status;
    std::shared_ptr<TrayMenuEntry> m_pause;
    std::shared_ptr<TrayIcon> m_icon;
    std::vector<std::string> m_menu_clicks;
    std::vector<TrayIconEvent> m_icon_events;
};

TEST_F(StatusNotifierTrayTest, ExportsTheMenuWithItsSeparatorSubmenuAndDisabledEntries) {
    build_icon();
    const std::vector<MenuRow> rows = layout();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Ready");
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_EQ(rows[1].type, "separator");
    EXPECT_EQ(rows[2].label, "More");
    // Stops the test before a missing child would be indexed.
    ASSERT_EQ(rows[2].children.size(), 2u);
    EXPECT_EQ(rows[2].children[0].label, "Pause");
    EXPECT_FALSE(rows[2].children[0].enabled);
    EXPECT_EQ(rows[2].children[1].label, "Exit");
    EXPECT_TRUE(rows[2].children[1].enabled);
    EXPECT_EQ(tooltip_title(), "Idle");
}

TEST_F(StatusNotifierTrayTest, ChangesFromAnotherThreadAreAppliedOnTheMainThreadBeforeTheyReturn) {
    build_icon();
    std::atomic<bool> finished = false;
    // Written by the refresher and read after join(), which is the only synchronisation it needs.
    std::vector<bool> succeeded;
    std::thread refresher([&] {
        // A braced list is evaluated from left to right, so the three changes are made in this
        // order, each waiting for the loop that the test's thread runs below.
        succeeded = {bool(m_status->set_label("Running")), bool(m_pause->set_enabled(true)),
                     bool(m_icon->set_tooltip("5 mins left"))};
        finished = true;
        g_main_context_wakeup(nullptr);
    });
    run_loop_until([&finished] { return finished.load(); });
    refresher.join();
    EXPECT_EQ(succeeded, (std::vector<bool>{true, true, true}));

    const std::vector<MenuRow> rows = layout();
    EXPECT_EQ(rows.at(0).label, "Running");
    EXPECT_TRUE(rows.at(2).children.at(0).enabled);
    EXPECT_EQ(tooltip_title(), "5 mins left");
}

TEST_F(StatusNotifierTrayTest, ClicksReachTheHandlersOnlyThroughTheDispatcher) {
    build_icon();
    const std::vector<MenuRow> rows = layout();
    // The third row is "More" and its second child is "Exit", whose text id is "quit".
    click(rows.at(2).children.at(1).id);
    call_item("Activate");
    // The right and middle clicks are the panel's own business.
    call_item("ContextMenu");
    call_item("SecondaryActivate");
    // Four panel calls are made but two jobs are awaited: one for the menu click and one for
    // Activate.
    run_loop_until([this] {
        std::lock_guard guard(m_jobs_lock);
        return m_jobs.size() == 2;
    });
    EXPECT_TRUE(m_menu_clicks.empty()) << "nothing runs on the main thread";
    EXPECT_TRUE(m_icon_events.empty());

    run_dispatched();
    EXPECT_EQ(m_menu_clicks, std::vector<std::string>{"quit"});
    EXPECT_EQ(m_icon_events, std::vector<TrayIconEvent>{TrayIconEvent::left_click});
}

TEST_F(StatusNotifierTrayTest, AfterShutDownEveryChangeFailsWithoutWaitingForTheLoop) {
    build_icon();
    m_tray->shut_down();

    // The loop is not run from here on: a change that waited for it would never return.
    std::vector<std::string> errors;
    std::thread refresher([&] {
        errors = {m_status->set_label("Running").error(), m_pause->set_enabled(true).error(),
                  m_icon->set_tooltip("5 mins left").error()};
    });
    // Joining without running the loop is the check itself: it returns only if all three changes
    // were answered without the main thread's help.
    refresher.join();
    for (const std::string& error : errors)
        EXPECT_EQ(error, "the tray is no longer available");
    EXPECT_FALSE(m_tray->create_menu({TrayMenuItem::entry("show", "Open")}));
}

TEST_F(StatusNotifierTrayTest, BuildErrorsAreReportedAsTexts) {
    const auto twice =
        m_tray->create_menu({TrayMenuItem::entry("show", "Open"),
                             TrayMenuItem::submenu("More", {TrayMenuItem::entry("show", "Again")})});
    // The second "show" sits inside a submenu, so entry names have to be unique across the whole
    // menu and not just within one level.
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "the tray menu has two entries named show");

    // A menu that this tray did not create. create_icon() has to refuse it rather than take it for
    // one of its own.
    class ForeignMenu final : public TrayMenu {
    public:
        std::shared_ptr<TrayMenuEntry> entry(std::string_view) override { return nullptr; }
    };
    EXPECT_FALSE(m_tray->create_icon("main_tray", "Idle", std::make_unique<ForeignMenu>(), {}));

    // Succeeds after two refused builds, which shows that a refusal leaves the tray usable.
    build_icon();
    // The new name does not help: the limit is one icon per tray, not one per name. Building a
    // second menu is still allowed.
    const Status second = m_tray->create_icon("other", "Idle", build_menu(), {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "a tray icon exists already");
}

TEST_F(StatusNotifierTrayTest, RegistersWithEveryWatcherThatAppears) {
    // No watcher yet: the icon is created all the same.
    build_icon();
    for (int round = 0; round < 2; ++round) {
        // Destroyed at the end of each round, so the second round's watcher is a new one to the
        // tray. Each has to receive exactly one registration of the same item.
        StandInWatcher watcher(*m_bus);
        ASSERT_TRUE(watcher.ok());
        run_loop_until([&watcher] { return !watcher.registered().empty(); });
        EXPECT_EQ(watcher.registered(), std::vector<std::string>{m_item_service}) << "round " << round;
    }
}

} // namespace
} // namespace velmora::testing
