/*
 * Checks the libnotify adapter by what reaches a recording server on a private bus. SetUp makes
 * that bus the session bus and resets the shared server; a test then calls show() or
 * show_warning() and compares the recorded texts, buttons, hints and closed ids. The server
 * answers on a thread of its own, so its records are guarded by m_lock and handed out as copies or
 * moved out. In the other direction, a button press leaves the server as a signal, and the test
 * has to run the default main context to receive it.
 */
#include "platform/linux/libnotify_service.h"
#include "private_bus.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;

// The arguments of Notify carry no names here, and answer() unpacks them by position: program
// name, id to replace, icon, summary, body, actions, hints and timeout.
constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// The texts of one Notify, kept apart from NotifyDetails so that a test can compare them as a
// whole.
struct Notified {
    std::string app_name;
    std::string summary;
    std::string body;

    bool operator==(const Notified&) const = default;
};

// What a Notify asked for besides its texts.
struct NotifyDetails {
    // The id the server's reply carries, which tests use to match closed ids and to aim a press.
    guint32 id = 0;
    // Keys and labels alternate in one flat list, such as "cancel" followed by "Cancel timer".
    std::vector<std::string> actions;
    // -1 without the hint.
    int urgency = -1;
    // In milliseconds as sent: 0 means that the notification never expires, -1 leaves the time to
    // the server.
    gint32 expire_timeout = 0;
};

// A notification server that records every Notify and can be told to refuse.
class StandInNotificationServer {
public:
    explicit StandInNotificationServer(const PrivateBus& bus)
        : m_service(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", notifications_xml,
                    [this](const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { answer(method, parameters, invocation); }) {}

    const StandInService& service() const { return m_service; }

    // Every Notify fails with this text until it is changed; an empty text makes the server accept
    // again.
    void refuse_with(std::string text) {
        std::lock_guard guard(m_lock);
        m_refusal = std::move(text);
    }

    // Hands the records over and clears them, so each check sees only what has arrived since the
    // one before.
    std::vector<Notified> take_notified() {
        std::lock_guard guard(m_lock);
        return std::exchange(m_notified, {});
    }

    // Leaves m_next_id alone, so ids keep rising and stay unique across the tests of one process.
    void forget_details() {
        std::lock_guard guard(m_lock);
        m_details.clear();
        m_closed.clear();
    }

    // Replaces the whole list, and the next GetCapabilities call gets the new one.
    void offer(std::vector<std::string> capabilities) {
        std::lock_guard guard(m_lock);
        m_capabilities = std::move(capabilities);
    }

    std::vector<NotifyDetails> details() {
        std::lock_guard guard(m_lock);
        return m_details;
    }

    std::vector<guint32> closed() {
        std::lock_guard guard(m_lock);
        return m_closed;
    }

    // A press on a button, sent from the server's own connection as a real server sends it.
    bool press(guint32 id, const char* action) {
        // The id is not compared with the recorded ones, so the caller has to pass one taken from
        // details().
        return m_service.emit_signal("org.freedesktop.Notifications", "ActionInvoked",
                                     g_variant_new("(us)", id, action));
    }

private:
    void answer(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        // Held through the reply, with the record written first. Once show() has its answer, the
        // test finds the notification recorded.
        std::lock_guard guard(m_lock);
        if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "stand-in", "velmora tests", "1.0", "1.2"));
        } else if (method == "GetCapabilities") {
            GVariantBuilder capabilities;
            g_variant_builder_init(&capabilities, G_VARIANT_TYPE("as"));
            for (const std::string& capability : m_capabilities)
                g_variant_builder_add(&capabilities, "s", capability.c_str());
            // "as" takes the builder itself and uses it up, so no separate end call is needed. An
            // empty list still gives a valid empty array.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &capabilities));
        } else if (method == "Notify") {
            const gchar* app_name = nullptr;
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            gchar** actions = nullptr;
            GVariant* hints = nullptr;
            NotifyDetails details;
            // The & strings point into parameters and are copied when recorded, and the two null
            // pointers skip the id to replace and the icon. ^as allocates a string array and
            // @a{sv} returns a new reference, hence the g_strfreev and g_variant_unref below.
            g_variant_get(parameters, "(&su&s&s&s^as@a{sv}i)", &app_name, nullptr, nullptr, &summary, &body,
                          &actions, &hints, &details.expire_timeout);
            // Comes before the refusal check, so a refused Notify is counted as well.
            m_notified.push_back({app_name, summary, body});
            for (gchar** action = actions; *action != nullptr; ++action)
                details.actions.emplace_back(*action);
            g_strfreev(actions);
            // The y format writes a single byte, so the hint is read into a guchar first. The
            // lookup fails when the hint is missing or has another type, and the field then keeps
            // its -1.
            guchar urgency = 0;
            if (g_variant_lookup(hints, "urgency", "y", &urgency))
                details.urgency = urgency;
            g_variant_unref(hints);
            // The counter rises only in the success reply below, so this is the id that reply will
            // carry: from 0, both are 1. A refusal returns before the increment, and the next
            // Notify gets the same id again.
            details.id = m_next_id + 1;
            m_details.push_back(details);
            if (!m_refusal.empty()) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.Notifications.Error.Refused", m_refusal.c_str());
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++m_next_id));
        } else if (method == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            m_closed.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    std::mutex m_lock;
    std::string m_refusal;
    std::vector<Notified> m_notified;
    std::vector<std::string> m_capabilities{"body"};
    std::vector<NotifyDetails> m_details;
    std::vector<guint32> m_closed;
    guint32 m_next_id = 0;
    StandInService m_service; // last: it calls into the members above from its own thread
};

class LibnotifyServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrivateBus* bus = PrivateBus::get();
        if (bus == nullptr)
            GTEST_SKIP() << "no dbus-daemon to stand in for the session bus";
        bus->become_session_bus();
        // One server for the whole program, never destroyed: libnotify keeps one connection and one proxy
        // bound to the first owner of the name for the life of the process.
        static StandInNotificationServer* shared = new StandInNotificationServer(*bus);
        server = shared;
        ASSERT_TRUE(server->service().ok()) << server->service().error();
        // The server outlives the test, so the refusal, capabilities and records of the previous
        // one are cleared here. Ids are not reset, which is why the tests compare against recorded
        // ids and not fixed numbers.
        server->refuse_with("");
        server->offer({"body"});
        server->take_notified();
        server->forget_details();
    }

    // Borrowed from the static in SetUp and not deleted here; stays null when the test is skipped.
    StandInNotificationServer* server = nullptr;
    LibnotifyService service;
};

TEST_F(LibnotifyServiceTest, ShowsTheTitleAndBodyUnderTheProgramsName) {
    struct Case {
        const char* title;
        const char* body;
    };
    // The cases cover plain text, Arabic in UTF-8, a title that looks like a command-line option
    // with an empty body, and shell and markup characters. SetUp offers "body" alone, so even the
    // markup must arrive as typed.
    for (const Case& c : {Case{"Velmora", "Timer started: SHUT DOWN in 30 mins"},
                          Case{"فيلمورا", "سيتم إيقاف التشغيل خلال ساعة واحدة"}, Case{"-u critical", ""},
                          Case{"\"quoted\" $HOME `x`", "<b>not markup</b> & more"}}) {
        SCOPED_TRACE(c.title);
        Status shown = service.show(c.title, c.body);
        EXPECT_TRUE(shown) << shown.error();
        // Takes the records in each round, so exactly one notification per case is demanded.
        EXPECT_THAT(server->take_notified(), ElementsAre(Notified{"Velmora", c.title, c.body}));
    }
}

// A server that reads markup in bodies gets the markup characters escaped, so that a task's title shows as
// typed and never as formatting or a link.
TEST_F(LibnotifyServiceTest, ABodyForAServerWithMarkupHasItsMarkupCharactersEscaped) {
    server->offer({"body", "body-markup"});
    Status shown = service.show("Velmora", "<b>Tom & Jerry</b> <a href=\"x\">here</a>: SHUT DOWN");
    EXPECT_TRUE(shown) << shown.error();
    // The exact text also catches double escaping: replacing ampersands after the other characters
    // would escape the ones in the entities just written.
    EXPECT_THAT(
        server->take_notified(),
        ElementsAre(Notified{"Velmora", "Velmora",
                             "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &lt;a href=&quot;x&quot;&gt;here&lt;/a&gt;: "
                             "SHUT DOWN"}));
}

TEST_F(LibnotifyServiceTest, TheServersRefusalIsTheErrorText) {
    server->refuse_with("Too many notifications");
    Status shown = service.show("Velmora", "Timer paused");
    ASSERT_FALSE(shown);
    // The comparison is exact, so the D-Bus error name that GDBus puts in front of a remote
    // error's message must not show up in the text.
    EXPECT_EQ(shown.error(), "Too many notifications");
    // One record shows that the refused call did reach the server and was not tried again.
    EXPECT_EQ(server->take_notified().size(), 1u);
}

// Four threads share one service and send five notifications each, so 4 x 5 = 20 records must come
// out, none lost or doubled. Their order is left open because the threads interleave.
TEST_F(LibnotifyServiceTest, ShowsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(service.show("Velmora", std::to_string(t) + "-" + std::to_string(i)));
        });
    // Every show() has returned after the joins, so the count below is final.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(server->take_notified().size(), 20u);
}

// Holds two bodies: the short one is expected where the server offers buttons, the one with the
// hint where it does not, as the two tests below check.
const WarningNotice k_notice{"Velmora", "SHUT DOWN in 60 secs", "SHUT DOWN in 60 secs\nUse the tray.",
                             "Postpone 10 min", "Cancel timer"};

// The warning is critical and never expires; its buttons are offered where the server has actions, and a
// press reaches the answer through the default main context. A new warning replaces the one up, and
// withdrawing closes it.
TEST_F(LibnotifyServiceTest, WarningWithButtonsIsAnsweredReplacedAndClosed) {
    server->offer({"actions", "body"});
    std::vector<WarningAnswer> answers;
    // Called from the main context iterations further down, on this same thread, so answers needs
    // no lock.
    const auto record = [&](WarningAnswer answer) { answers.push_back(answer); };
    Status shown = service.show_warning(k_notice, record);
    ASSERT_TRUE(shown) << shown.error();
    // A copy, so the first id is still at hand after the second warning has been recorded.
    const std::vector<NotifyDetails> first = server->details();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_THAT(first[0].actions, ElementsAre("postpone", "Postpone 10 min", "cancel", "Cancel timer"));
    // 2 is the value the notification protocol uses for critical urgency.
    EXPECT_EQ(first[0].urgency, 2);
    EXPECT_EQ(first[0].expire_timeout, 0);
    EXPECT_THAT(server->take_notified(), ElementsAre(Notified{"Velmora", "Velmora", "SHUT DOWN in 60 secs"}));

    ASSERT_TRUE(service.show_warning(k_notice, record));
    const std::vector<NotifyDetails> second = server->details();
    ASSERT_EQ(second.size(), 2u);
    // Replacing means closing the old notification and sending a second Notify with an id of its
    // own, so by now exactly the first id has been closed.
    EXPECT_THAT(server->closed(), ElementsAre(first[0].id));

    ASSERT_TRUE(server->press(second[1].id, "cancel"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The iteration does not block, so the deadline is checked on each round and a lost signal
    // fails the test instead of hanging it. The short sleep comes only when nothing was
    // dispatched.
    while (answers.empty() && std::chrono::steady_clock::now() < deadline) {
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_THAT(answers, ElementsAre(WarningAnswer::cancel));

    service.withdraw_warning();
    service.withdraw_warning();
    EXPECT_THAT(server->closed(), ElementsAre(first[0].id, second[1].id))
        << "closed once, then nothing to close";
}

TEST_F(LibnotifyServiceTest, WarningWithoutActionsSaysHowToPostpone) {
    // SetUp has left the server without "actions", so the callback must not run, and it fails the
    // test if it does.
    Status shown =
        service.show_warning(k_notice, [](WarningAnswer) { ADD_FAILURE() << "no buttons to press"; });
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_THAT(server->take_notified(),
                ElementsAre(Notified{"Velmora", "Velmora", "SHUT DOWN in 60 secs\nUse the tray."}));
    // Leaves no warning up when the test ends; the record of the closing is cleared by the next
    // SetUp.
    service.withdraw_warning();
}

} // namespace
} // namespace velmora::testing
