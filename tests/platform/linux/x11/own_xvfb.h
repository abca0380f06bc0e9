#pragma once

// An Xvfb of the test's own on a free display number, so that what a test does to the server (grabs, input,
// focus) never meets another test's display. Like every Xvfb it has no DPMS.

#include <csignal>
#include <glib.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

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

} // namespace velmora::testing
