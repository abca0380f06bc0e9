// The Wayland adapters against a real wlroots compositor: sway, headless, with input from wtype.

#include "fakes/temp_dir.h"
#include "platform/linux/wayland/wayland_display.h"
#include "platform/linux/wayland/wayland_idle.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs `argv` with `environment` added, waits for it and returns its standard output, or nothing when it
// could not run or failed.
std::optional<std::string> run(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        for (const std::string& variable : environment)
            putenv(const_cast<char*>(variable.c_str()));
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

template <class Condition> bool eventually(Condition condition, std::chrono::seconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A headless sway of the test's own, with a runtime folder of its own, so that neither the machine's session
// nor its screens are ever touched. sway refuses to run as root, so as root it runs as user 1000 in a user
// namespace of its own.
class OwnSway {
public:
    OwnSway() {
        if (!on_path("sway") || !on_path("wtype") || !on_path("swaymsg"))
            return;
        chmod(m_runtime.path().c_str(), 0700);
        const fs::path config = m_runtime.path() / "config";
        std::ofstream(config) << "output HEADLESS-1 resolution 800x600\n";

        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
            setenv("WLR_BACKENDS", "headless", 1);
            setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
            setenv("WLR_RENDERER", "pixman", 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            unsetenv("SWAYSOCK");
            if (std::freopen("/dev/null", "w", stderr) == nullptr ||
                std::freopen("/dev/null", "w", stdout) == nullptr)
                _exit(127);
            if (geteuid() == 0)
                execlp("unshare", "unshare", "--user", "--map-user=1000", "--map-group=1000", "sway", "-c",
                       config.c_str(), static_cast<char*>(nullptr));
            else
                execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_pid < 0)
            return;
        // sway is ready for clients once both of its sockets exist.
        eventually([&] {
            for (const auto& entry : fs::directory_iterator(m_runtime.path())) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos)
                    m_wayland_name = name;
                if (name.rfind("sway-ipc.", 0) == 0)
                    m_ipc_socket = entry.path().string();
            }
            return !m_wayland_name.empty() && !m_ipc_socket.empty();
        });
    }

    ~OwnSway() {
        if (m_display != nullptr)
            wl_display_disconnect(m_display);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    OwnSway(const OwnSway&) = delete;
    OwnSway& operator=(const OwnSway&) = delete;

    // A client connection, or null when sway is missing or did not start.
    wl_display* connect() {
        if (m_wayland_name.empty())
            return nullptr;
        const std::string path = (m_runtime.path() / m_wayland_name).string();
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || path.size() >= sizeof address.sun_path)
            return nullptr;
        path.copy(address.sun_path, path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return nullptr;
        }
        m_display = wl_display_connect_to_fd(fd);
        return m_display;
    }

    // A key press and release through the virtual keyboard protocol: user input as the compositor sees it.
    bool press_key() {
        return run({"wtype", "-k", "Shift_L"},
                   {"XDG_RUNTIME_DIR=" + m_runtime.path().string(), "WAYLAND_DISPLAY=" + m_wayland_name})
            .has_value();
    }

    // Whether sway reports every output powered, as its IPC says.
    std::optional<bool> outputs_powered() {
        std::optional<std::string> outputs =
            run({"swaymsg", "-s", m_ipc_socket, "-t", "get_outputs", "-r"}, {});
        if (!outputs)
            return std::nullopt;
        if (outputs->find("\"dpms\": false") != std::string::npos)
            return false;
        if (outputs->find("\"dpms\": true") != std::string::npos)
            return true;
        return std::nullopt;
    }

private:
    testing::TempDir m_runtime;
    pid_t m_pid = -1;
    std::string m_wayland_name;
    std::string m_ipc_socket;
    wl_display* m_display = nullptr;
};

TEST(SwayIntegration, IdleTimeFromKdeIdleAndATruthfulAnswerOnOutputPower) {
    OwnSway sway;
    wl_display* display = sway.connect();
    if (display == nullptr)
        GTEST_SKIP() << "no headless sway here (sway, swaymsg and wtype are needed)";

    {
        auto idle = WaylandIdleSource::create(display);
        ASSERT_TRUE(idle.ok()) << idle.error();
        // sway 1.7 predates ext-idle-notify-v1.
        EXPECT_EQ((*idle)->protocol(), IdleProtocol::kde_idle);
        ASSERT_TRUE(eventually([&] { return (*idle)->idle_seconds().value_or(0) >= 2; }));
        ASSERT_TRUE(sway.press_key());
        EXPECT_TRUE(eventually([&] { return (*idle)->idle_seconds() == std::optional<std::uint64_t>(0); }));
    }

    // wlroots 0.15's headless backend cannot power an output down: sway 1.7 takes the request, fails to apply
    // it and leaves the output on, and says so only through the unchanged mode. The adapter reports that
    // rather than a success.
    WaylandDisplayPower power(display);
    EXPECT_EQ(power.protocol(), OutputPowerProtocol::wlr_output_power);
    ASSERT_TRUE(power.check_available().ok());
    for (Status status : {power.turn_off(), power.turn_off_until_input()}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "The Wayland compositor did not switch any of its outputs off");
    }
    EXPECT_EQ(sway.outputs_powered(), std::optional<bool>(true));
    EXPECT_TRUE(power.turn_on().ok());
}

} // namespace
} // namespace velmora
