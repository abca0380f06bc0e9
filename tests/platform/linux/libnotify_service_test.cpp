#include "platform/linux/libnotify_service.h"
#include "private_bus.h"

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

struct Notified {
    std::string app_name;
    std::string summary;
    std::string body;

    bool operator==(const Notified&) const = default;
};

// A notification server that records every Notify and can be told to refuse.
class StandInNotificationServer {
public:
    explicit StandInNotificationServer(const PrivateBus& bus)
        : m_service(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", notifications_xml,
                    [this](const std::string& method, GVariant* parameters,
                           GDBusMethodInvocation* invocation) { answer(method, parameters, invocation); }) {}

    const StandInService& service() const { return m_service; }

    void refuse_with(std::string text) {
        std::lock_guard guard(m_lock);
        m_refusal = std::move(text);
    }

    std::vector<Notified> take_notified() {
        std::lock_guard guard(m_lock);
        return std::exchange(m_notified, {});
    }

private:
    void answer(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::lock_guard guard(m_lock);
        if (method == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "stand-in", "velmora tests", "1.0", "1.2"));
        } else if (method == "GetCapabilities") {
            const gchar* capabilities[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (method == "Notify") {
            const gchar* app_name = nullptr;
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, nullptr, nullptr, &summary, &body,
                          nullptr, nullptr, nullptr);
            m_notified.push_back({app_name, summary, body});
            if (!m_refusal.empty()) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.Notifications.Error.Refused", m_refusal.c_str());
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++m_next_id));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    std::mutex m_lock;
    std::string m_refusal;
    std::vector<Notified> m_notified;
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
        server->refuse_with("");
        server->take_notified();
    }

    StandInNotificationServer* server = nullptr;
    LibnotifyService service;
};

TEST_F(LibnotifyServiceTest, ShowsTheTitleAndBodyUnderTheProgramsName) {
    struct Case {
        const char* title;
        const char* body;
    };
    for (const Case& c : {Case{"Velmora", "Timer started: SHUT DOWN in 30 mins"},
                          Case{"فيلمورا", "سيتم إيقاف التشغيل خلال ساعة واحدة"}, Case{"-u critical", ""},
                          Case{"\"quoted\" $HOME `x`", "<b>not markup</b> & more"}}) {
        SCOPED_TRACE(c.title);
        Status shown = service.show(c.title, c.body);
        EXPECT_TRUE(shown) << shown.error();
        EXPECT_THAT(server->take_notified(), ElementsAre(Notified{"Velmora", c.title, c.body}));
    }
}

TEST_F(LibnotifyServiceTest, TheServersRefusalIsTheErrorText) {
    server->refuse_with("Too many notifications");
    Status shown = service.show("Velmora", "Timer paused");
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "Too many notifications");
    EXPECT_EQ(server->take_notified().size(), 1u);
}

TEST_F(LibnotifyServiceTest, ShowsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(service.show("Velmora", std::to_string(t) + "-" + std::to_string(i)));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(server->take_notified().size(), 20u);
}

} // namespace
} // namespace velmora::testing
