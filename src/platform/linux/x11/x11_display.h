#pragma once

// X11 DPMS (the DPMS extension through libXext): the monitor forced off and on.

#include "platform/display.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmora {

// The server's blanking timeouts in seconds; 0 switches a level off.
struct DpmsTimeouts {
    int standby = 0;
    int suspend = 0;
    int off = 0;

    friend bool operator==(const DpmsTimeouts&, const DpmsTimeouts&) = default;
};

struct DpmsInfo {
    bool enabled = false;
    // The monitor's power level is "on" (rather than standby, suspend or off).
    bool on = true;
    DpmsTimeouts timeouts;
};

// One connection to an X server that can drive the monitor's power levels. The seam between the adapter's
// decisions and the DPMS requests, so that they can be tested without such a server (Xvfb has no DPMS).
class DpmsConnection {
public:
    virtual ~DpmsConnection() = default;
    virtual Result<DpmsInfo> info() = 0;
    virtual void enable() = 0;
    // Note that the server forces the monitor on when DPMS is disabled.
    virtual void disable() = 0;
    virtual void set_timeouts(const DpmsTimeouts& timeouts) = 0;
    virtual void force_off() = 0;
    virtual void force_on() = 0;
    // Waits until the server has carried out every request made so far.
    virtual void sync() = 0;
};

using DpmsOpener = std::function<Result<std::unique_ptr<DpmsConnection>>()>;

// An opener of real connections through Xlib; `display_name` as XOpenDisplay takes it, nothing means
// $DISPLAY. A server without DPMS (Xvfb, Xwayland) is an error.
DpmsOpener xlib_dpms_opener(std::optional<std::string> display_name = std::nullopt);

class X11Display final : public Display {
public:
    // How often the restore watcher asks whether the monitor is on again, and for how long it must have
    // stayed on before the user's setting comes back.
    static constexpr std::chrono::milliseconds restore_poll_interval{500};
    static constexpr std::chrono::milliseconds restore_settle_time{2000};

    explicit X11Display(std::optional<std::string> display_name = std::nullopt);
    // `watch` false: no restore watcher thread is started; the owner calls restore_if_awake itself.
    X11Display(DpmsOpener opener, bool watch);
    ~X11Display() override;
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Each call opens an X connection of its own and closes it before returning, so any thread may call at
    // any time. The server forces a level only while DPMS is enabled: with DPMS disabled by the user it is
    // enabled with every timeout at 0 (so the server still never blanks on its own), and the user's setting
    // comes back once the monitor is on again: by turn_on, or after turn_off_until_input by the watcher,
    // once the user's input has woken the monitor (the server wakes it by itself).
    Status check_available() override;
    Status turn_off() override;
    Status turn_on() override;
    Status turn_off_until_input() override;

    // One look of the restore watcher at `now`, after turn_off_until_input: once the monitor has been on for
    // restore_settle_time (woken by the user's input, or by anyone), DPMS is disabled again with the user's
    // timeouts. Disabling wakes the monitor, which is why this waits for it to be on. True when nothing is
    // left for the watcher to restore.
    bool restore_if_awake(std::chrono::steady_clock::time_point now);

private:
    // A fresh connection and what the server reports on it.
    struct Opened {
        std::unique_ptr<DpmsConnection> connection;
        DpmsInfo info;
    };
    Result<Opened> open();
    Status force_off(bool watch_for_input);
    void start_watcher_locked();
    void watch();
    void restore_locked(DpmsConnection& connection);

    DpmsOpener m_opener;
    bool m_watch;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // The user's timeouts while DPMS, which the user had disabled, is enabled by us.
    std::optional<DpmsTimeouts> m_saved;
    // The last turn_off was the one-shot kind: the watcher restores once the monitor is on again. After a
    // plain turn_off, turn_on restores.
    bool m_restore_on_input = false;
    std::optional<std::chrono::steady_clock::time_point> m_on_since;
    // The watcher's own connection, opened at its first look and kept while something is left to restore.
    std::unique_ptr<DpmsConnection> m_watch_connection;
    std::thread m_watcher;
};

} // namespace velmora
