#include "platform/linux/x11_display.h"

#include <csignal>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

// An Xvfb of the test's own on a free display number. Like every Xvfb it has no DPMS.
class OwnXvfb {
public:
    OwnXvfb() {
        const gchar* argv[] = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", nullptr};
        GPid pid = 0;
        gint output = -1;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                               G_SPAWN_DO_NOT_REAP_CHILD |
                                                               G_SPAWN_STDERR_TO_DEV_NULL),
                                      nullptr, nullptr, &pid, nullptr, &output, nullptr, nullptr))
            return;
        m_pid = pid;
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c = 0;
        while (read(output, &c, 1) == 1 && c != '\n')
            number += c;
        close(output);
        if (!number.empty())
            m_name = ":" + number;
    }

    ~OwnXvfb() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    OwnXvfb(const OwnXvfb&) = delete;
    OwnXvfb& operator=(const OwnXvfb&) = delete;

    // Nothing when Xvfb could not be started.
    const std::optional<std::string>& name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::optional<std::string> m_name;
};

TEST(X11Display, AServerThatCannotBeReachedIsAnError) {
    X11Display display(std::string(":59999"));
    for (Status status : {display.turn_off(), display.turn_on()}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "Cannot open the X display \":59999\"");
    }
}

TEST(X11Display, AServerWithoutDpmsIsAnErrorFromAnyThread) {
    OwnXvfb xvfb;
    if (!xvfb.name())
        GTEST_SKIP() << "Xvfb could not be started";
    X11Display display(xvfb.name());

    std::vector<Status> outcomes(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = i % 2 == 0 ? display.turn_off() : display.turn_on(); });
    for (auto& thread : threads)
        thread.join();

    for (const Status& status : outcomes) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "The X server does not support DPMS");
    }
}

} // namespace
} // namespace velmora
