#pragma once

// A stand-in Wayland compositor (libwayland-server) on a thread of its own, reached over a socket pair: it
// offers the globals a test asks for, records what its one client asks of them, and sends the events the
// test asks it to.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_display;

namespace velmora::testing {

struct StandinGlobals {
    bool seat = true;
    bool ext_idle = false;
    bool kde_idle = false;
    bool kde_dpms = false;
    bool wlr_output_power = false;
    int outputs = 1;
};

// One idle notification (or KDE idle timeout) a client made.
struct StandinNotification {
    std::string protocol; // "ext_idle_notify" or "kde_idle"
    std::uint32_t timeout_ms = 0;
    bool destroyed = false;
};

// One power request: the output (numbered from 0 in the order they were added) and the protocol's mode.
struct StandinPowerRequest {
    int output = 0;
    std::uint32_t mode = 0;
    friend bool operator==(const StandinPowerRequest&, const StandinPowerRequest&) = default;
};

class StandinCompositor {
public:
    explicit StandinCompositor(StandinGlobals globals);
    // Disconnects the client first: every object made on it must be gone by then.
    ~StandinCompositor();
    StandinCompositor(const StandinCompositor&) = delete;
    StandinCompositor& operator=(const StandinCompositor&) = delete;

    // The client's connection; nobody reads it unless the test does.
    wl_display* client() const { return m_client; }

    // Each of these runs on the compositor's thread and returns once it has.
    void add_output();
    // KWin's "supported" answer for new DPMS objects.
    void set_kde_supported(bool supported);
    // wlroots answers every new output power object with "failed" (as when another client holds them).
    void set_wlr_failing(bool failing);
    // wlroots takes set_mode but leaves the output as it was (as sway 1.7 does with a headless output).
    void set_wlr_ignoring(bool ignoring);
    // Sends "idled"/"idle" at once on every notification made from now on, as a compositor whose seat has had
    // no input for longer than their timeouts does soon after; off, a new notification stays as it was made,
    // as under an idle inhibitor.
    void set_new_notifications_idle(bool idle);
    // Sends "idled"/"idle" (true) or "resumed" (false) on the client's notification `index`.
    void send_idle(std::size_t index, bool idle);
    // Ends the client's connection from the compositor's side.
    void disconnect_client();

    std::vector<StandinNotification> notifications();
    std::vector<StandinPowerRequest> power_requests();
    void clear_power_requests();
    // Power control objects of either protocol that the client has not destroyed yet.
    int live_power_controls();

    // Waits until `condition` holds, or until a generous deadline has passed; false then.
    bool wait_until(const std::function<bool()>& condition);

    struct State;

private:
    void run_on_thread(std::function<void()> task);

    std::unique_ptr<State> m_state;
    wl_display* m_client = nullptr;
    std::thread m_thread;
};

// A stand-in for the toolkit: a thread that reads and dispatches the connection's default queue the way
// GTK's main loop does, with a registry of its own there so that the default queue has events too.
class DefaultQueueReader {
public:
    explicit DefaultQueueReader(wl_display* display);
    ~DefaultQueueReader();
    DefaultQueueReader(const DefaultQueueReader&) = delete;
    DefaultQueueReader& operator=(const DefaultQueueReader&) = delete;

    // The globals the default queue's registry has seen announced.
    int globals_seen();

private:
    void run();

    wl_display* m_display;
    int m_stop_fd = -1;
    std::mutex m_mutex;
    int m_globals_seen = 0;
    void* m_registry = nullptr;
    std::thread m_thread;
};

} // namespace velmora::testing
