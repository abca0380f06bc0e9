// The notification-area icon with its menu over the real Shell_NotifyIconW and the real menus of the system.
// The shell's calls pass through a recorder on their way, so the tests see what was asked and what the shell
// answered. Clicks are sent to the tray's window as the notification area and the menu send them.

#include "desktop.h"
#include "fakes/test_app.h"
#include "platform/windows/notify_icon_balloon.h"
#include "platform/windows/notify_icon_tray.h"
#include "tray/tray.h"
#include "utf16_text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Long enough that only a fault makes a wait run out; no test depends on how fast anything is.
constexpr std::chrono::seconds patience{20};

// Wine hides its notification area when the last icon goes, which takes it two seconds. An icon of the test
// program's own stays for the whole run, so that each test's icon goes at once. It belongs to a message-only
// window, which hears no broadcast that another test sends.
void keep_notification_area_open() {
    static const bool kept = [] {
        HWND keeper =
            CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = keeper;
        data.uID = 1;
        data.uFlags = NIF_ICON;
        data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
        return keeper != nullptr && Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
    }();
    static_cast<void>(kept);
}

// Every Shell_NotifyIconW call of the tray, passed on to the real one unless refused.
class ShellCalls {
public:
    struct Call {
        DWORD message = 0;
        UINT flags = 0;
        UINT icon = 0;
        HWND window = nullptr;
        UINT callback = 0;
        UINT version = 0;
        std::wstring tip;
        std::wstring info_title;
        std::wstring info;
        DWORD thread = 0;
        bool answered = false;
    };

    NotifyIconTray::ShellNotify notify() {
        return [this](DWORD message, NOTIFYICONDATAW& data) {
            const bool refuse = m_refuse;
            const BOOL answered = refuse ? FALSE : Shell_NotifyIconW(message, &data);
            std::lock_guard guard(m_lock);
            m_calls.push_back(Call{message, data.uFlags, data.uID, data.hWnd, data.uCallbackMessage,
                                   data.uVersion, data.szTip, data.szInfoTitle, data.szInfo,
                                   GetCurrentThreadId(), answered != FALSE});
            return answered;
        };
    }

    void refuse() { m_refuse = true; }

    std::vector<Call> calls() const {
        std::lock_guard guard(m_lock);
        return m_calls;
    }

    std::vector<Call> calls(DWORD message) const {
        std::vector<Call> found;
        for (const Call& call : calls()) {
            if (call.message == message)
                found.push_back(call);
        }
        return found;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::atomic<bool> m_refuse = false;
};

// The dispatcher keeps the clicks it is given; the test runs them on its own thread, which is where the
// handlers then record what they heard.
class Clicks {
public:
    NotifyIconTray::Dispatcher dispatcher() {
        return [this](std::function<void()> job) {
            std::lock_guard guard(m_lock);
            m_jobs.push_back(std::move(job));
        };
    }

    TrayHandlers handlers() {
        return TrayHandlers{[this](std::string_view id) { heard("menu " + std::string(id)); },
                            [this](TrayIconEvent event) {
                                heard(event == TrayIconEvent::left_click      ? "left click"
                                      : event == TrayIconEvent::balloon_click ? "balloon click"
                                                                              : "double click");
                            }};
    }

    // Runs the clicks handed over so far and returns what the handlers heard.
    std::vector<std::string> run() {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard guard(m_lock);
            jobs.swap(m_jobs);
        }
        for (auto& job : jobs)
            job();
        return std::exchange(m_heard, {});
    }

    // Threads on which a handler ran.
    const std::vector<DWORD>& threads() const { return m_threads; }

private:
    void heard(std::string what) {
        m_heard.push_back(std::move(what));
        m_threads.push_back(GetCurrentThreadId());
    }

    std::mutex m_lock;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::string> m_heard;
    std::vector<DWORD> m_threads;
};

// A menu read back from the system: "label:on" or "label:off" per entry, "-" per separator, and a submenu as
// "[label" ... "]" around its rows.
void describe(HMENU menu, std::vector<std::string>& rows) {
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 256;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) {
            rows.push_back("?");
            continue;
        }
        if ((info.fType & MFT_SEPARATOR) != 0) {
            rows.push_back("-");
        } else if (info.hSubMenu != nullptr) {
            rows.push_back("[" + to_utf8(text));
            describe(info.hSubMenu, rows);
            rows.push_back("]");
        } else {
            rows.push_back(to_utf8(text) + ((info.fState & MFS_GRAYED) != 0 ? ":off" : ":on"));
        }
    }
}

std::vector<std::string> describe(HMENU menu) {
    std::vector<std::string> rows;
    describe(menu, rows);
    return rows;
}

// The command identifier of the entry at `position` (and `sub_position` inside a submenu there).
UINT command_at(HMENU menu, int position, int sub_position = -1) {
    if (sub_position >= 0)
        return GetMenuItemID(GetSubMenu(menu, position), sub_position);
    return GetMenuItemID(menu, position);
}

// Hands the menu the tray makes to the caller before passing it on.
class MenuCapture final : public TrayHost {
public:
    explicit MenuCapture(NotifyIconTray& tray) : m_tray(tray) {}

    Result<std::unique_ptr<TrayMenu>> create_menu(const std::vector<TrayMenuItem>& items) override {
        Result<std::unique_ptr<TrayMenu>> made = m_tray.create_menu(items);
        if (made)
            menu = dynamic_cast<NotifyIconMenu&>(**made).handle();
        return made;
    }
    Status create_icon(const std::string& id, const std::string& tooltip, std::unique_ptr<TrayMenu> created,
                       TrayHandlers handlers) override {
        return m_tray.create_icon(id, tooltip, std::move(created), std::move(handlers));
    }
    std::shared_ptr<TrayIcon> find_icon(std::string_view id) override { return m_tray.find_icon(id); }

    HMENU menu = nullptr;

private:
    NotifyIconTray& m_tray;
};

class NotifyIconTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop_available())
            GTEST_SKIP() << "no desktop to put windows on (Wine needs an X display, such as Xvfb's)";
        keep_notification_area_open();
        ASSERT_NE(tray.window(), nullptr);
    }

    // The menu of the icon "main_tray" below: entries, a separator, a disabled entry and a submenu.
    HMENU add_icon() {
        const std::vector<TrayMenuItem> items{
            TrayMenuItem::entry("show", "Open Velmora"),
            TrayMenuItem::separator(),
            TrayMenuItem::entry("cancel", "Cancel Timer", false),
            TrayMenuItem::submenu("Quick Power Actions",
                                  {TrayMenuItem::entry("shutdown_now", "Shut Down Now"),
                                   TrayMenuItem::entry("lock_now", "Lock & Leave")}),
        };
        Result<std::unique_ptr<TrayMenu>> menu = tray.create_menu(items);
        EXPECT_TRUE(menu) << (menu ? "" : menu.error());
        if (!menu)
            return nullptr;
        HMENU handle = dynamic_cast<NotifyIconMenu&>(**menu).handle();
        // As the tray does: the entries are taken before the menu goes to the icon.
        for (const char* id : {"show", "cancel"})
            m_entries[id] = (*menu)->entry(id);
        const Status created = tray.create_icon("main_tray", "Velmora: No active timer | Ready",
                                                std::move(*menu), clicks.handlers());
        EXPECT_TRUE(created) << created.error();
        return handle;
    }

    // The entry "show" or "cancel" of the icon's menu; only after add_icon().
    std::shared_ptr<TrayMenuEntry> entry(const std::string& id) { return m_entries.at(id); }

    // The icon as the notification area knows it, from the tray's NIM_ADD.
    ShellCalls::Call added() const {
        const auto adds = shell.calls(NIM_ADD);
        return adds.empty() ? ShellCalls::Call{} : adds.front();
    }

    bool version_4() const {
        const auto versions = shell.calls(NIM_SETVERSION);
        return !versions.empty() && versions.front().answered;
    }

    // Sends the icon's callback message for `event` as the notification area does, in the form the tray
    // asked for.
    void send_icon_event(UINT event) {
        const ShellCalls::Call icon = added();
        if (version_4())
            SendMessageW(tray.window(), icon.callback, MAKEWPARAM(10, 10), MAKELPARAM(event, icon.icon));
        else
            SendMessageW(tray.window(), icon.callback, icon.icon, event);
    }

    ShellCalls shell;
    Clicks clicks;
    NotifyIconTray tray{clicks.dispatcher(), shell.notify()};

private:
    std::map<std::string, std::shared_ptr<TrayMenuEntry>> m_entries;
};

TEST_F(NotifyIconTrayTest, TheTrayBuildsItsThirteenRowsAndItsIcon) {
    struct Case {
        const char* language;
        std::vector<std::string> rows;
        const char* tooltip;
    };
    const Case cases[] = {
        {"en",
         {"⏱️ Velmora | Ready:off", "Open Velmora:on", "-", "Postpone 10 Mins (+10m):on",
          "Postpone 30 Mins (+30m):on", "Pause Timer:off", "Cancel Timer:off", "-", "Smart Screen Off:on",
          "[Quick Power Actions", "Shut Down Now:on", "Restart Now:on", "Sleep Now:on", "Lock Screen:on", "]",
          "Settings:on", "-", "Exit:on"},
         "Velmora: No active timer | Ready"},
        {"ar",
         {"⏱️ فيلمورا | لا توجد مهام نشطة:off",
          "فتح نافذة فيلمورا | Open Velmora:on", "-", "تأجيل 10 دقائق (+10 د) | +10m:on",
          "تأجيل 30 دقيقة (+30 د) | +30m:on", "إيقاف مؤقت | Pause:off", "إلغاء المؤقت | Cancel Timer:off",
          "-", "إطفاء الشاشة الذكي | Smart Screen Off:on", "[إجراءات الطاقة المباشرة | Quick Actions",
          "إيقاف التشغيل الفوري | Shut Down Now:on", "إعادة التشغيل الفوري | Restart Now:on",
          "وضع السكون | Sleep Now:on", "قفل الشاشة | Lock Screen:on", "]", "الإعدادات | Settings:on", "-",
          "خروج نهائي | Exit:on"},
         "فيلمورا: لا يوجد مؤقت نشط | جاهز للجدولة"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ShellCalls calls;
        Clicks own_clicks;
        NotifyIconTray own_tray{own_clicks.dispatcher(), calls.notify()};
        MenuCapture host(own_tray);
        TestApp t;
        AppSettings settings;
        settings.language = c.language;
        t.store_settings(settings);
        Tray built(TrayContext{t.app.timer(), t.app.timer_operations(), t.app.settings(), t.events,
                               t.app.notifier(), t.app.power(), t.console, t.window, t.keep_awake, [] {},
                               [] {}});

        const Status status = built.build(host);
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(GetMenuItemCount(host.menu), 13);
        EXPECT_THAT(describe(host.menu), ElementsAreArray(c.rows));

        const auto adds = calls.calls(NIM_ADD);
        ASSERT_EQ(adds.size(), 1u);
        EXPECT_TRUE(adds[0].answered) << "Shell_NotifyIconW refused the icon";
        EXPECT_EQ(adds[0].window, own_tray.window());
        EXPECT_EQ(adds[0].callback, NotifyIconTray::icon_message);
        EXPECT_EQ(to_utf8(adds[0].tip), c.tooltip);
    }
}

// The worker and the commands refresh the tray from their own threads; every change is carried out on the
// tray's thread and has been made when the refresh returns.
TEST_F(NotifyIconTrayTest, RefreshesFromAnotherThreadChangeTheKeptEntriesAndTheTooltip) {
    MenuCapture host(tray);
    TestApp t;
    Tray built(TrayContext{t.app.timer(), t.app.timer_operations(), t.app.settings(), t.events,
                           t.app.notifier(), t.app.power(), t.console, t.window, t.keep_awake, [] {}, [] {}});
    AppSettings english;
    english.language = "en";
    t.store_settings(english);
    ASSERT_TRUE(built.build(host));

    struct Case {
        TimerStatus status;
        std::vector<std::string> kept; // status_info, snooze_10, snooze_30, pause_resume, cancel
        const char* tooltip;
    };
    const Case cases[] = {
        {TimerStatus::paused,
         {"⏸️ Paused (1h 1m left):off", "Postpone 10 Mins (+10m):on", "Postpone 30 Mins (+30m):on",
          "Resume Timer:on", "Cancel Timer:on"},
         "Velmora: Paused (1h 1m remaining until RESTART)"},
        {TimerStatus::idle,
         {"⏱️ Velmora | No active task:off", "Quick Timer: 10 Mins (+10m):on",
          "Quick Timer: 30 Mins (+30m):on", "Pause Timer:off", "Cancel Timer:off"},
         "Velmora: No active timer | Ready"},
        {TimerStatus::running,
         {"⏳ 1h 1m until RESTART:off", "Postpone 10 Mins (+10m):on", "Postpone 30 Mins (+30m):on",
          "Pause Timer:on", "Cancel Timer:on"},
         "Velmora: 1h 1m remaining until RESTART"},
    };
    for (const Case& c : cases) {
        TimerState state;
        state.status = c.status;
        state.action = PowerAction::restart;
        state.remaining_seconds = 3660;
        std::thread([&] { built.refresh_tray(state); }).join();

        const std::vector<std::string> rows = describe(host.menu);
        ASSERT_EQ(rows.size(), 18u);
        EXPECT_THAT((std::vector<std::string>{rows[0], rows[3], rows[4], rows[5], rows[6]}),
                    ElementsAreArray(c.kept));
        const auto modified = shell.calls(NIM_MODIFY);
        ASSERT_FALSE(modified.empty());
        EXPECT_EQ(to_utf8(modified.back().tip), c.tooltip);
        EXPECT_TRUE(modified.back().answered);
    }
    for (const ShellCalls::Call& call : shell.calls())
        EXPECT_EQ(call.thread, tray.thread_id());
}

TEST_F(NotifyIconTrayTest, MenuCommandsReachTheMenuHandlerOffTheTraysThread) {
    HMENU menu = add_icon();
    ASSERT_NE(menu, nullptr);
    // "&" is doubled in the stored label, which the menu shows as one "&".
    EXPECT_THAT(describe(menu),
                ElementsAre("Open Velmora:on", "-", "Cancel Timer:off", "[Quick Power Actions",
                            "Shut Down Now:on", "Lock && Leave:on", "]"));

    struct Case {
        const char* what;
        UINT command;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"an entry", command_at(menu, 0), {"menu show"}},
        {"an entry of the submenu", command_at(menu, 3, 0), {"menu shutdown_now"}},
        {"a disabled entry", command_at(menu, 2), {}},
        {"no entry", 9999, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendMessageW(tray.window(), WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
        EXPECT_EQ(clicks.run(), c.heard);
    }

    std::thread([&] { EXPECT_TRUE(entry("cancel")->set_enabled(true)); }).join();
    SendMessageW(tray.window(), WM_COMMAND, MAKEWPARAM(command_at(menu, 2), 0), 0);
    EXPECT_THAT(clicks.run(), ElementsAre("menu cancel"));
    for (DWORD thread : clicks.threads())
        EXPECT_NE(thread, tray.thread_id());
}

TEST_F(NotifyIconTrayTest, TheLeftButtonToggleOnReleaseAndTheDoubleClickHasTheLastWord) {
    ASSERT_NE(add_icon(), nullptr);
    struct Case {
        const char* what;
        std::vector<UINT> events;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"a click", {WM_LBUTTONDOWN, WM_LBUTTONUP}, {"left click"}},
        // The release that ends a double click toggles nothing after the double click has shown the window.
        {"a double click",
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
         {"left click", "double click"}},
        {"a click after a double click",
         {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP},
         {"left click", "double click", "left click"}},
        {"other buttons and the pointer", {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEMOVE, WM_RBUTTONDOWN}, {}},
        {"a click on a balloon", {NIN_BALLOONUSERCLICK}, {"balloon click"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (UINT event : c.events)
            send_icon_event(event);
        EXPECT_EQ(clicks.run(), c.heard);
    }
    for (DWORD thread : clicks.threads())
        EXPECT_NE(thread, tray.thread_id());
}

// The popup menu runs a loop of its own on the tray's thread; a refresh that comes while it is open must
// still be carried out rather than wait for the menu to close.
TEST_F(NotifyIconTrayTest, TheRightButtonOpensTheMenuAndChangesStillApplyWhileItIsOpen) {
    HMENU menu = add_icon();
    ASSERT_NE(menu, nullptr);
    const ShellCalls::Call icon = added();
    if (version_4())
        PostMessageW(tray.window(), icon.callback, MAKEWPARAM(10, 10), MAKELPARAM(WM_CONTEXTMENU, icon.icon));
    else
        PostMessageW(tray.window(), icon.callback, icon.icon, WM_RBUTTONUP);

    auto open_popup = [] {
        HWND popup = FindWindowW(L"#32768", nullptr);
        return popup != nullptr && IsWindowVisible(popup) ? popup : nullptr;
    };
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (open_popup() == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(open_popup(), nullptr) << "the menu did not open";

    auto renamed =
        std::async(std::launch::async, [&] { return entry("show")->set_label("Open the window"); });
    ASSERT_EQ(renamed.wait_for(patience), std::future_status::ready) << "the change waited for the menu";
    EXPECT_TRUE(renamed.get());
    EXPECT_EQ(describe(menu).front(), "Open the window:on");

    PostMessageW(tray.window(), WM_CANCELMODE, 0, 0);
    while (open_popup() != nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(open_popup(), nullptr) << "the menu did not close";
    EXPECT_THAT(clicks.run(), IsEmpty());
}

// A restarted Explorer knows no icon until each program adds its own again.
TEST_F(NotifyIconTrayTest, TaskbarCreatedAddsTheIconAgainWithItsCurrentTooltip) {
    ASSERT_NE(add_icon(), nullptr);
    std::shared_ptr<TrayIcon> icon = tray.find_icon("main_tray");
    ASSERT_NE(icon, nullptr);
    std::thread([&] { EXPECT_TRUE(icon->set_tooltip("Velmora: 5 mins remaining until LOCK")); }).join();

    NOTIFYICONDATAW raw{};
    raw.cbSize = sizeof raw;
    raw.hWnd = tray.window();
    raw.uID = added().icon;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &raw));
    ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &raw)) << "the icon outlived its removal";

    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    const auto adds = shell.calls(NIM_ADD);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_TRUE(adds[1].answered);
    EXPECT_EQ(to_utf8(adds[1].tip), "Velmora: 5 mins remaining until LOCK");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &raw)) << "the icon is not there again";
}

TEST_F(NotifyIconTrayTest, TooltipsAreCutToWhatTheNotificationAreaTakes) {
    ASSERT_NE(add_icon(), nullptr);
    const std::string long_tip(300, 'x');
    ASSERT_TRUE(tray.find_icon("main_tray")->set_tooltip(long_tip));
    EXPECT_EQ(shell.calls(NIM_MODIFY).back().tip, std::wstring(127, L'x'));
    EXPECT_TRUE(shell.calls(NIM_MODIFY).back().answered);
}

TEST(FitNotifyField, KeepsWholeCharactersWithinTheField) {
    const std::wstring pair = L"\U0001F600"; // two UTF-16 units
    struct Case {
        std::wstring text;
        std::size_t capacity;
        std::wstring fitted;
    };
    const Case cases[] = {
        {L"", 128, L""},
        {std::wstring(127, L'a'), 128, std::wstring(127, L'a')},
        {std::wstring(128, L'a'), 128, std::wstring(127, L'a')},
        // The pair would straddle the end: it is left out whole.
        {std::wstring(126, L'a') + pair, 128, std::wstring(126, L'a')},
        {std::wstring(125, L'a') + pair, 128, std::wstring(125, L'a') + pair},
        {L"فيلمورا", 4, L"فيل"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_notify_field(c.text, c.capacity), c.fitted) << to_utf8(c.text);
}

TEST_F(NotifyIconTrayTest, BalloonsComeFromTheIconAndFailWithoutOne) {
    NotifyIconBalloons balloons(tray, "main_tray");
    EXPECT_FALSE(balloons.show("Velmora", "no icon yet"));

    ASSERT_NE(add_icon(), nullptr);
    const Status shown = balloons.show("فيلمورا", "تم إلغاء مؤقت إيقاف التشغيل");
    ASSERT_TRUE(shown) << shown.error();
    const ShellCalls::Call balloon = shell.calls(NIM_MODIFY).back();
    EXPECT_EQ(balloon.flags, static_cast<UINT>(NIF_INFO));
    EXPECT_EQ(to_utf8(balloon.info_title), "فيلمورا");
    EXPECT_EQ(to_utf8(balloon.info), "تم إلغاء مؤقت إيقاف التشغيل");
    EXPECT_TRUE(balloon.answered);

    // An empty text would take the balloon away instead of showing it: the fallback must run instead.
    const std::size_t calls_before = shell.calls().size();
    EXPECT_FALSE(balloons.show("Velmora", ""));
    EXPECT_EQ(shell.calls().size(), calls_before);
}

TEST_F(NotifyIconTrayTest, AnIconTheNotificationAreaRefusesIsNoIcon) {
    shell.refuse();
    Result<std::unique_ptr<TrayMenu>> menu = tray.create_menu({TrayMenuItem::entry("quit", "Exit")});
    ASSERT_TRUE(menu);
    const Status created = tray.create_icon("main_tray", "Velmora", std::move(*menu), clicks.handlers());
    EXPECT_FALSE(created);
    EXPECT_EQ(tray.find_icon("main_tray"), nullptr);
}

// After the tray has shut down, what it handed out answers at once instead of waiting for a thread that is
// gone.
TEST_F(NotifyIconTrayTest, ShuttingDownRemovesTheIconAndLaterChangesFail) {
    ASSERT_NE(add_icon(), nullptr);
    std::shared_ptr<TrayIcon> icon = tray.find_icon("main_tray");
    std::shared_ptr<TrayMenuEntry> show = entry("show");
    const DWORD tray_thread = tray.thread_id();

    tray.shut_down();
    const auto removed = shell.calls(NIM_DELETE);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_TRUE(removed[0].answered);
    EXPECT_EQ(removed[0].thread, tray_thread);

    EXPECT_FALSE(icon->set_tooltip("late"));
    EXPECT_FALSE(show->set_label("late"));
    EXPECT_FALSE(show->set_enabled(false));
    EXPECT_FALSE(tray.create_menu({TrayMenuItem::entry("quit", "Exit")}));
    EXPECT_EQ(tray.find_icon("main_tray"), nullptr);
    EXPECT_EQ(tray.window(), nullptr);
    tray.shut_down();
}

} // namespace
} // namespace velmora::testing
