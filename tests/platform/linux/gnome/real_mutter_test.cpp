// The GNOME adapters against a real mutter: headless, on a D-Bus daemon and runtime folder of its own, with a
// virtual monitor only, so no real display is ever touched. Skipped where mutter is not installed.

#include "core/atomic_file.h"
#include "fakes/temp_dir.h"
#include "platform/linux/gnome/main_context.h"
#include "platform/linux/gnome/mutter_display_power.h"
#include "platform/linux/gnome/mutter_idle_monitor.h"
#include "platform/linux/gnome/mutter_virtual_monitors.h"
#include "platform/linux/gnome/session_bus_call.h"
#include "platform/linux/private_bus.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora::testing {
namespace {

// Each test builds an adapter on the connection of one shared compositor process and checks it
// from the other side: input is sent through mutter's remote-desktop interface, and the power mode
// is read straight from the DisplayConfig property. RealMutter owns the process, its bus, its
// folder and the connection, and start() hands it out only once the idle monitor answers. The
// suite keeps either that object or the reason it is missing in statics, which SetUp turns into a
// run, a failure or a skip. Because mutter is shared, its input session and power mode carry over
// from one test to the next.
constexpr BusObject display_config{"org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                   "org.gnome.Mutter.DisplayConfig"};
constexpr BusObject remote_desktop{"org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                   "org.gnome.Mutter.RemoteDesktop"};

// Runs in mutter's process before it starts: its output goes to the log, and it ends with the test program.
void prepare_child(gpointer log_path) {
    // The signal is sent when the parent dies, so mutter goes down even if the test program
    // crashes before ~RealMutter runs. The setting is kept across the exec of an ordinary binary.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Between fork and exec nothing may allocate or take a lock that another thread held at the
    // fork, so the path arrives as a plain pointer to a string built beforehand. O_CLOEXEC closes
    // this descriptor at exec, while the dup2 copies do not inherit the flag and stay open.
    const int log = open(static_cast<const char*>(log_path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
    }
}

// Owns the process and what it runs on. start() fills the members step by step on a live object,
// so an early error return runs the destructor over whatever is set by then; -1 and nullptr mark
// what is not.
class RealMutter {
public:
    // Starts mutter and waits until its idle monitor answers; the error says what went wrong.
    static Result<std::unique_ptr<RealMutter>> start(const std::string& program) {
        // std::make_unique cannot reach the private constructor, hence the plain new.
        auto mutter = std::unique_ptr<RealMutter>(new RealMutter);
        mutter->m_bus = PrivateBus::start_own();
        if (!mutter->m_bus)
            return make_error("no dbus-daemon could be started");
        const std::filesystem::path runtime = mutter->m_dir.path() / "runtime";
        std::filesystem::create_directory(runtime);
        // The runtime folder must be open to its owner alone, and create_directory leaves the mode
        // to the umask.
        chmod(runtime.c_str(), 0700);
        mutter->m_log = (mutter->m_dir.path() / "mutter.log").string();

        const std::string home = mutter->m_dir.path().string();
        const std::string display_name = "velmora-test-" + std::to_string(getpid());
        // The system bus is the private one as well: whatever mutter asks of the system's services (the login
        // manager, colour management) finds nobody, and nothing of the machine's is changed.
        std::vector<std::string> environment{
            "PATH=/usr/bin:/bin",
            "HOME=" + home,
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_RUNTIME_DIR=" + runtime.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + mutter->m_bus->address(),
            "DBUS_SYSTEM_BUS_ADDRESS=" + mutter->m_bus->address(),
            "GSETTINGS_BACKEND=memory",
        };
        // These pointers borrow from the strings in environment, which must stay unchanged until
        // the spawn call. The list replaces the inherited environment as a whole, so a DISPLAY or
        // WAYLAND_DISPLAY of the user's session does not reach mutter.
        std::vector<const gchar*> envp;
        for (const std::string& entry : environment)
            envp.push_back(entry.c_str());
        envp.push_back(nullptr);
        const std::string wayland_display = "--wayland-display=" + display_name;
        const gchar* argv[] = {program.c_str(),         "--headless",        "--wayland", "--no-x11",
                               wayland_display.c_str(), "--virtual-monitor", "1280x800",  nullptr};
        GPid pid = 0;
        GError* error = nullptr;
        // G_SPAWN_DO_NOT_REAP_CHILD keeps mutter a direct child. Without it GLib forks through an
        // intermediate process, and the waitpid calls in this class would have no child to wait
        // for.
        if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), const_cast<gchar**>(envp.data()),
                           G_SPAWN_DO_NOT_REAP_CHILD, prepare_child, mutter->m_log.data(), &pid, &error)) {
            std::string text = error->message;
            g_error_free(error);
            return make_error("mutter could not be started: " + text);
        }
        // From here on an error return makes the destructor stop and reap the process.
        mutter->m_pid = pid;

        mutter->m_connection = mutter->m_bus->connect();
        if (mutter->m_connection == nullptr)
            return make_error("cannot connect to mutter's bus");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // waitpid with WNOHANG does not block, so a mutter that exits early ends the wait at the
        // next poll instead of after the full 30 seconds.
        while (!MutterIdleMonitor::check_offered(mutter->m_connection).ok()) {
            if (std::chrono::steady_clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) == pid) {
                mutter->m_pid = -1;
                return make_error("mutter did not come up; its log:\n" + mutter->log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return mutter;
    }

    ~RealMutter() {
        // The connection is closed while its bus still runs: m_bus is a member and goes only after
        // this body.
        if (m_connection != nullptr) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Blocks until mutter has exited, so that its bus and folder outlast its shutdown and
            // no zombie stays behind.
            waitpid(m_pid, nullptr, 0);
        }
    }

    GDBusConnection* connection() const { return m_connection; }

    std::string log() const { return read_whole_file(m_log).value_or(""); }

    // Reads the property without the adapter under test. A failed call and a value of another type
    // both give nullopt, which equals no expected mode, so neither can pass a comparison by
    // accident.
    std::optional<std::int32_t> power_save_mode() const {
        Result<VariantPtr> mode = get_property(m_connection, display_config, "PowerSaveMode", 5000);
        if (!mode || !g_variant_is_of_type(mode->get(), G_VARIANT_TYPE_INT32))
            return std::nullopt;
        return g_variant_get_int32(mode->get());
    }

    // Moves the pointer through a remote-desktop session of this connection, as a user's mouse would.
    Status move_pointer() {
        // Only the first call creates and starts a session; later ones go straight to the motion.
        // The path is stored after Start has succeeded, so a failed attempt leaves it empty and
        // the next call begins anew.
        if (m_input_session.empty()) {
            Result<VariantPtr> session =
                call_method(m_connection, remote_desktop, "CreateSession", nullptr, "(o)", 5000);
            if (!session)
                return make_error(session.error());
            const gchar* path = nullptr;
            // The & makes path point into the reply, so it is valid only while session lives; the
            // assignment below copies it.
            g_variant_get(session->get(), "(&o)", &path);
            Result<VariantPtr> started = call_method(
                m_connection, {remote_desktop.name, path, "org.gnome.Mutter.RemoteDesktop.Session"}, "Start",
                nullptr, "()", 5000);
            if (!started)
                return make_error(started.error());
            m_input_session = path;
        }
        Result<VariantPtr> moved = call_method(
            m_connection,
            {remote_desktop.name, m_input_session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session"},
            "NotifyPointerMotionRelative", g_variant_new("(dd)", 5.0, 5.0), "()", 5000);
        if (!moved)
            return make_error(moved.error());
        return Status::success();
    }

private:
    RealMutter() = default;

    TempDir m_dir;
    std::unique_ptr<PrivateBus> m_bus;
    std::string m_log;
    GPid m_pid = -1;
    GDBusConnection* m_connection = nullptr;
    std::string m_input_session;
};

// One mutter for the suite: starting it takes a second or two.
class RealMutterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gchar* program = g_find_program_in_path("mutter");
        if (program == nullptr)
            return;
        Result<std::unique_ptr<RealMutter>> mutter = RealMutter::start(program);
        g_free(program);
        if (mutter)
            s_mutter = std::move(*mutter);
        else
            s_error = mutter.error();
    }

    // Stops mutter here rather than during static destruction at program exit.
    static void TearDownTestSuite() { s_mutter.reset(); }

    void SetUp() override {
        // Both statics empty means that no program was found. An error text means that mutter is
        // there but did not start, which has to fail rather than skip.
        if (!s_mutter && s_error.empty())
            GTEST_SKIP() << "mutter is not installed";
        ASSERT_TRUE(s_mutter) << s_error;
    }

    static std::unique_ptr<RealMutter> s_mutter;
    static std::string s_error;
};

std::unique_ptr<RealMutter> RealMutterTest::s_mutter;
std::string RealMutterTest::s_error;

TEST_F(RealMutterTest, IdleSecondsGrowWithoutInputAndFallBackToZeroWithIt) {
    MutterIdleMonitor monitor(s_mutter->connection());
    OwnMainContext context;
    // Waiting for at least one second first makes the later zero an effect of the motion and not
    // the starting state. A failed reading counts as 0 and prolongs the wait.
    ASSERT_TRUE(context.iterate_until([&] { return monitor.idle_seconds().value_or(0) >= 1; },
                                      std::chrono::seconds(30)));
    ASSERT_TRUE(s_mutter->move_pointer().ok());
    // An empty optional does not equal one that holds 0, so a failed reading cannot pass for fresh
    // input.
    EXPECT_TRUE(
        context.iterate_until([&] { return monitor.idle_seconds() == std::optional<std::uint64_t>(0); }));
}

TEST_F(RealMutterTest, TheDisplayIsAvailableAndSwitchesOffAndOn) {
    OwnMainContext context;
    MutterDisplayPower display(s_mutter->connection());
    ASSERT_TRUE(display.check_available().ok()) << display.check_available().error();
    EXPECT_TRUE(mutter_drives_only_virtual_monitors(s_mutter->connection()));
    ASSERT_TRUE(display.turn_off().ok());
    EXPECT_EQ(s_mutter->power_save_mode(), MutterDisplayPower::mode_off);
    // Also leaves the shared mutter switched on for whichever test comes next.
    ASSERT_TRUE(display.turn_on().ok());
    EXPECT_EQ(s_mutter->power_save_mode(), MutterDisplayPower::mode_on);
}

// Mutter itself leaves the outputs off whatever the user does; the adapter's watch brings them back.
TEST_F(RealMutterTest, TheOneShotOffEndsWithTheUsersNextInput) {
    OwnMainContext context;
    MutterDisplayPower display(s_mutter->connection());
    ASSERT_TRUE(display.turn_off_until_input().ok());
    // Proves that the outputs were off before the motion; otherwise the wait below could succeed
    // on a mode that never changed.
    EXPECT_EQ(s_mutter->power_save_mode(), MutterDisplayPower::mode_off);
    ASSERT_TRUE(s_mutter->move_pointer().ok());
    // The context has to run for the adapter to hear of the input. In the failure text, -2 means
    // that the mode could not be read.
    EXPECT_TRUE(context.iterate_until([&] {
        return s_mutter->power_save_mode() == MutterDisplayPower::mode_on;
    })) << "mode "
        << s_mutter->power_save_mode().value_or(-2);
}

} // namespace
} // namespace velmora::testing
