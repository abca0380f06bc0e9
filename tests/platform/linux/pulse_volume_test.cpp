// PulseVolume against a real sound server of the test's own: PipeWire with WirePlumber and pipewire-pulse on
// a private D-Bus daemon and runtime folder, whose only output is a stereo null sink. The sink's volume is
// set and read back with pactl. Skipped where PipeWire or pactl is not installed, or the server does not
// start.

#include "core/atomic_file.h"
#include "fakes/fake_console.h"
#include "fakes/temp_dir.h"
#include "platform/linux/private_bus.h"
#include "platform/linux/pulse_volume.h"
#include "system/volume.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* k_sink = "velmora_test";

// Runs in each child before it starts: its output goes to its log, and it ends with the test program.
void prepare_child(gpointer log_path) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int log = open(static_cast<const char*>(log_path), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
    }
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// libpulse in the test program would read the user's client.conf and create a cookie in the user's folder;
// both are kept out of it.
void keep_client_files_private() {
    static TempDir dir;
    ::setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
    ::setenv("PULSE_COOKIE", (dir.path() / "cookie").c_str(), 1);
}

std::string missing_programs() {
    std::string missing;
    for (const char* program :
         {"pipewire", "wireplumber", "pipewire-pulse", "pactl", "stdbuf", "dbus-daemon"}) {
        gchar* path = g_find_program_in_path(program);
        if (path == nullptr)
            missing += std::string(missing.empty() ? "" : ", ") + program;
        g_free(path);
    }
    return missing;
}

// PipeWire, WirePlumber and pipewire-pulse with a home, runtime folder and D-Bus daemon of their own. The
// device monitors are off, so a machine's own sound card is never opened and the null sink is the only
// output.
class SoundServer {
public:
    SoundServer() : m_home(m_dir.path() / "home"), m_runtime(m_dir.path() / "runtime") {
        std::filesystem::create_directories(m_home / "config" / "wireplumber" / "main.lua.d");
        std::ofstream(m_home / "config" / "wireplumber" / "main.lua.d" / "51-velmora-test.lua")
            << "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = "
               "false\n";
        std::filesystem::create_directory(m_runtime);
        chmod(m_runtime.c_str(), 0700);
        m_log = (m_dir.path() / "server.log").string();
    }

    ~SoundServer() { stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Where a client finds the server, also while it is not running.
    std::string address() const { return "unix:" + (m_runtime / "pulse" / "native").string(); }

    // Starts the three programs and waits until they answer.
    Status start() {
        if (!m_bus)
            m_bus = PrivateBus::start_own();
        if (!m_bus)
            return make_error("no dbus-daemon could be started");
        for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
            Status started = spawn({program}, m_log);
            if (!started)
                return started;
        }
        if (!wait_until([&] { return pactl({"info"}).ok() || !running(); }) || !running())
            return make_error("the server did not come up; its log:\n" + log());
        return Status::success();
    }

    // Adds the stereo null sink and waits until it is the default output.
    Status add_sink() {
        Result<std::string> module =
            pactl({"load-module", "module-null-sink", std::string("sink_name=") + k_sink,
                   "channel_map=front-left,front-right"});
        if (!module)
            return make_error("no null sink: " + module.error());
        if (!wait_until([&] {
                Result<std::string> sink = pactl({"get-default-sink"});
                return sink.ok() && *sink == std::string(k_sink) + "\n";
            }))
            return make_error("the null sink did not become the default output; the server's log:\n" + log());
        return Status::success();
    }

    // Ends every program started here, by its process id.
    void stop() {
        for (auto pid = m_pids.rbegin(); pid != m_pids.rend(); ++pid) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
        }
        m_pids.clear();
    }

    // Runs pactl against this server and returns its standard output.
    Result<std::string> pactl(const std::vector<std::string>& arguments) const {
        std::vector<const gchar*> argv{"pactl"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        const std::vector<std::string> environment = this->environment();
        std::vector<const gchar*> envp;
        for (const std::string& entry : environment)
            envp.push_back(entry.c_str());
        envp.push_back(nullptr);
        gchar* output = nullptr;
        gchar* errors = nullptr;
        gint status = 0;
        GError* error = nullptr;
        if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv.data()), const_cast<gchar**>(envp.data()),
                          G_SPAWN_SEARCH_PATH, nullptr, nullptr, &output, &errors, &status, &error)) {
            std::string text = error->message;
            g_error_free(error);
            return make_error(text);
        }
        std::string printed = output;
        std::string complaint = errors;
        g_free(output);
        g_free(errors);
        if (!g_spawn_check_wait_status(status, nullptr))
            return make_error("pactl failed: " + complaint);
        return printed;
    }

    // The null sink's channel volumes as the server holds them (PA_VOLUME_NORM is 65536); empty when they
    // cannot be read.
    std::vector<std::uint32_t> volumes() const {
        Result<std::string> printed = pactl({"get-sink-volume", k_sink});
        std::vector<std::uint32_t> found;
        if (!printed)
            return found;
        static const std::regex channel(R"(: (\d+) /)");
        for (auto match = std::sregex_iterator(printed->begin(), printed->end(), channel);
             match != std::sregex_iterator(); ++match)
            found.push_back(static_cast<std::uint32_t>(std::stoul((*match)[1])));
        return found;
    }

    Status set_volumes(std::uint32_t left, std::uint32_t right) const {
        Result<std::string> set =
            pactl({"set-sink-volume", k_sink, std::to_string(left), std::to_string(right)});
        if (!set)
            return make_error(set.error());
        return Status::success();
    }

    std::string sink_index() const {
        static const std::regex line(std::string(R"((^|\n)(\d+)\t)") + k_sink + "\t");
        std::smatch match;
        Result<std::string> sinks = pactl({"list", "short", "sinks"});
        return sinks.ok() && std::regex_search(*sinks, match, line) ? match[2].str() : "";
    }

    // Starts `argv` with the server's environment; its output goes to `log`.
    Status spawn(std::vector<const gchar*> argv, std::string& log) {
        argv.push_back(nullptr);
        const std::vector<std::string> environment = this->environment();
        std::vector<const gchar*> envp;
        for (const std::string& entry : environment)
            envp.push_back(entry.c_str());
        envp.push_back(nullptr);
        GPid pid = 0;
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, const_cast<gchar**>(argv.data()), const_cast<gchar**>(envp.data()),
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                           prepare_child, log.data(), &pid, &error)) {
            std::string text = error->message;
            g_error_free(error);
            return make_error(std::string(argv[0]) + " could not be started: " + text);
        }
        m_pids.push_back(pid);
        return Status::success();
    }

    std::string log() const { return read_whole_file(m_log).value_or(""); }

private:
    bool running() const {
        for (GPid pid : m_pids) {
            if (waitpid(pid, nullptr, WNOHANG) != 0)
                return false;
        }
        return true;
    }

    std::vector<std::string> environment() const {
        const std::string home = m_home.string();
        // The system bus is the private one as well, so nothing the servers ask of the system's services
        // (the login manager, bluetooth, real-time scheduling) reaches the machine's.
        return {"PATH=/usr/bin:/bin",
                "HOME=" + home,
                "XDG_CONFIG_HOME=" + home + "/config",
                "XDG_STATE_HOME=" + home + "/state",
                "XDG_RUNTIME_DIR=" + m_runtime.string(),
                "DBUS_SESSION_BUS_ADDRESS=" + m_bus->address(),
                "DBUS_SYSTEM_BUS_ADDRESS=" + m_bus->address()};
    }

    TempDir m_dir;
    std::filesystem::path m_home;
    std::filesystem::path m_runtime;
    std::string m_log;
    std::unique_ptr<PrivateBus> m_bus;
    std::vector<GPid> m_pids;
};

// The change events of the null sink that the server sends to its subscribers, from `pactl subscribe`.
class SinkChanges {
public:
    // Subscribes, and waits until the subscription sees events.
    explicit SinkChanges(SoundServer& server) : m_server(server), m_log((m_dir.path() / "events").string()) {
        m_index = server.sink_index();
        m_subscribed = server.spawn({"stdbuf", "-oL", "pactl", "subscribe"}, m_log).ok() &&
                       wait_until([&] { return server.pactl({"info"}).ok() && !events().empty(); });
    }

    // How many times the sink changed since the last count, up to a marker made now: the events come in the
    // server's order, and every pactl run shows up as a new client. The events up to the marker are then
    // forgotten.
    Result<int> changes_since_last_count() {
        if (!m_subscribed || m_index.empty())
            return make_error("no subscription to the server's events");
        const std::size_t clients_before = count(events(), "Event 'new' on client");
        if (!m_server.pactl({"info"}))
            return make_error("no marker");
        std::string seen;
        if (!wait_until([&] {
                seen = events();
                return count(seen, "Event 'new' on client") > clients_before;
            }))
            return make_error("the marker never arrived; events:\n" + seen);
        const std::string before_marker = seen.substr(0, seen.rfind("Event 'new' on client"));
        std::ofstream(m_log, std::ios::trunc);
        return static_cast<int>(count(before_marker, "Event 'change' on sink #" + m_index + "\n"));
    }

private:
    std::string events() const { return read_whole_file(m_log).value_or(""); }

    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t found = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++found;
        return found;
    }

    SoundServer& m_server;
    TempDir m_dir;
    std::string m_log;
    std::string m_index;
    bool m_subscribed = false;
};

std::string joined(const std::vector<std::uint32_t>& volumes) {
    std::string text;
    for (std::uint32_t volume : volumes)
        text += (text.empty() ? "" : " ") + std::to_string(volume);
    return text;
}

// Whether each channel is within one unit of the expected one: PipeWire holds volumes as floating-point
// numbers.
bool within_one(const std::vector<std::uint32_t>& volumes, const std::vector<std::uint32_t>& expected) {
    if (volumes.size() != expected.size())
        return false;
    for (std::size_t channel = 0; channel < volumes.size(); ++channel) {
        const std::uint32_t low = std::min(volumes[channel], expected[channel]);
        if (std::max(volumes[channel], expected[channel]) - low > 1)
            return false;
    }
    return true;
}

class PulseVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        keep_client_files_private();
        const std::string missing = missing_programs();
        if (!missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        m_server = std::make_unique<SoundServer>();
        Status started = m_server->start();
        if (started)
            started = m_server->add_sink();
        if (!started)
            GTEST_SKIP() << "no sound server: " << started.error();
    }

    std::unique_ptr<SoundServer> m_server;
};

TEST_F(PulseVolumeTest, ReadsTheLoudestChannelAsARoundedPercentageOfAtMost100) {
    struct Case {
        std::uint32_t left;
        std::uint32_t right;
        std::uint32_t level;
    };
    // 65536 is 100 %; 62587 is 95.5 %, 98304 is 150 %.
    const Case cases[] = {
        {62259, 39321, 95}, {39321, 62259, 95}, {62587, 0, 96}, {98304, 65536, 100}, {0, 0, 0}};
    PulseVolume volume(m_server->address());
    for (const Case& sample : cases) {
        SCOPED_TRACE(std::to_string(sample.left) + " " + std::to_string(sample.right));
        ASSERT_TRUE(m_server->set_volumes(sample.left, sample.right).ok());
        Result<std::uint32_t> level = volume.read_level();
        ASSERT_TRUE(level.ok()) << level.error();
        EXPECT_EQ(*level, sample.level);
    }
}

// Steps go through the core's Volume with the real adapter, as the timer's worker and the page's command do.
TEST_F(PulseVolumeTest, AStepLowersTheSinkOnceKeepingTheBalanceAndStopsAtTheFloor) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> before;
        std::uint32_t level_after;
        std::vector<std::uint32_t> after;
        int changes;
    };
    // Every step drops 10 points with a floor of 5. 55706 is 85 % of 65536; 35182 keeps the right channel
    // at 60/95 of the left.
    const Case cases[] = {
        {"unequal stereo channels", {62259, 39321}, 85, {55706, 35182}, 1},
        {"a step that would pass the floor", {5243, 5243}, 5, {3277, 3277}, 1},
        {"at the floor", {3277, 3277}, 5, {3277, 3277}, 0},
        {"below the floor", {1966, 1966}, 3, {1966, 1966}, 0},
    };
    PulseVolume system(m_server->address());
    FakeConsole console;
    Volume volume(system, nullptr, console);
    ASSERT_TRUE(system.read_level().ok());
    SinkChanges changes(*m_server);
    for (const Case& sample : cases) {
        SCOPED_TRACE(sample.what);
        ASSERT_TRUE(m_server->set_volumes(sample.before[0], sample.before[1]).ok());
        ASSERT_TRUE(wait_until([&] { return m_server->volumes() == sample.before; }));
        ASSERT_TRUE(changes.changes_since_last_count().ok());

        EXPECT_EQ(volume.volume_step(10, 5), sample.level_after);

        // The server may show a change a moment after it acknowledged it.
        std::vector<std::uint32_t> after;
        wait_until([&] {
            after = m_server->volumes();
            return within_one(after, sample.after);
        });
        RecordProperty(sample.what, "before " + joined(sample.before) + ", after " + joined(after));
        EXPECT_TRUE(within_one(after, sample.after)) << joined(after);
        Result<int> counted = changes.changes_since_last_count();
        ASSERT_TRUE(counted.ok()) << counted.error();
        EXPECT_EQ(*counted, sample.changes);
    }
    EXPECT_TRUE(console.lines().empty());
}

TEST(PulseVolume, WithoutAServerFailsAtOnceAndFindsOneThatStartsOrRestartsLater) {
    keep_client_files_private();
    const std::string missing = missing_programs();
    if (!missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    SoundServer server;
    PulseVolume system(server.address());
    FakeConsole console;
    Volume volume(system, nullptr, console);

    // Refused at once, not left to the time limit: a timed-out call would say so.
    Result<std::uint32_t> level = system.read_level();
    ASSERT_FALSE(level.ok());
    EXPECT_EQ(level.error(), "Connection refused");
    Status set = system.set_level(50);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), "Connection refused");
    EXPECT_EQ(volume.volume_step(10, 5), 70U);
    EXPECT_EQ(
        console.error_lines(),
        std::vector<std::string>{
            "Warning: the sound system cannot be reached (Connection refused): volume steps do nothing"});

    Status started = server.start();
    if (!started)
        GTEST_SKIP() << "no sound server: " << started.error();
    ASSERT_TRUE(server.add_sink().ok());
    ASSERT_TRUE(server.set_volumes(62259, 62259).ok());
    level = system.read_level();
    ASSERT_TRUE(level.ok()) << level.error();
    EXPECT_EQ(*level, 95U);

    // A restarted server ends the kept connection; the next call makes a new one.
    server.stop();
    started = server.start();
    if (started)
        started = server.add_sink();
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(server.set_volumes(26214, 26214).ok());
    level = system.read_level();
    ASSERT_TRUE(level.ok()) << level.error();
    EXPECT_EQ(*level, 40U);
    ASSERT_TRUE(system.set_level(30).ok());
    EXPECT_TRUE(wait_until([&] {
        return within_one(server.volumes(), {19661, 19661});
    })) << joined(server.volumes());
}

// A server that takes connections but never answers: the listening socket's backlog accepts libpulse's
// connection, and nobody reads from it.
TEST(PulseVolume, OverlappingCallsToAHungServerEachEndAtTheTimeLimit) {
    keep_client_files_private();
    TempDir dir;
    const std::string path = (dir.path() / "native").string();
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);

    {
        PulseVolume system("unix:" + path, 300ms);
        Result<std::uint32_t> level = make_error("not called");
        Status set = make_error("not called");
        std::thread reader([&] { level = system.read_level(); });
        std::thread setter([&] { set = system.set_level(40); });
        reader.join();
        setter.join();
        EXPECT_EQ(level.ok() ? "" : level.error(), "timed out after 300 ms waiting for the sound server");
        EXPECT_EQ(set.ok() ? "" : set.error(), "timed out after 300 ms waiting for the sound server");
        // The next call waits for the same pending connection, and no longer than the limit either.
        level = system.read_level();
        EXPECT_EQ(level.ok() ? "" : level.error(), "timed out after 300 ms waiting for the sound server");
    }
    close(listener);
}

} // namespace
} // namespace velmora::testing
