#pragma once

// Output power in Wayland sessions: KDE's org_kde_kwin_dpms (KWin) or wlr-output-power-management-unstable-v1
// (sway and other wlroots compositors).

#include "platform/display.h"
#include "platform/linux/wayland/wayland_idle.h"
#include "platform/linux/wayland/wayland_queue.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

enum class OutputPowerProtocol {
    none,
    // KWin: modes On 0 and Off 3; KWin itself turns the outputs on again at the user's next input.
    kde_dpms,
    // wlroots: modes off 0 and on 1; the compositor leaves the outputs off until a client turns them on.
    wlr_output_power,
};

// Switches every output of the compositor, including outputs added after the adapter was made. KWin's
// protocol is preferred where both are offered, since there the compositor wakes the outputs on input.
//
// Each call makes its own short-lived per-output objects and destroys them before it returns: wlroots lets
// only one client at a time hold an output's power control, and other programs (a screen locker, a shell)
// may want it too. A call succeeds when at least one output was switched; outputs that the compositor does
// not let the program switch (no power management on them, or another client holds their control) are
// skipped. On wlroots an output counts as switched once the compositor reports its new mode, which wlroots
// compositors do while they handle the request; KWin may take its time, so there the request reaching KWin
// is enough. A call reports an error when no output could be switched, when the compositor offers neither
// protocol or no output, and when the compositor does not answer.
//
// All calls may come from any thread; they are carried out one at a time on an event queue of the adapter's
// own (see WaylandQueue), so the toolkit that shares the connection is not disturbed, and everything works
// as well when no one else reads the connection.
class WaylandDisplayPower final : public Display {
public:
    // How long the user must leave the input alone after turn_off_until_input before the next input turns
    // the outputs on again on wlroots: the release of the click that asked for the display-off, and a
    // pointer still moving, never end it at once.
    static constexpr std::chrono::milliseconds wake_grace{1000};

    // `display` stays the caller's and must outlive the adapter.
    explicit WaylandDisplayPower(wl_display* display);
    ~WaylandDisplayPower() override;
    WaylandDisplayPower(const WaylandDisplayPower&) = delete;
    WaylandDisplayPower& operator=(const WaylandDisplayPower&) = delete;

    Status check_available() override;
    Status turn_off() override;
    Status turn_on() override;
    // KWin wakes the outputs by itself, so there this is turn_off. On wlroots the adapter also watches for
    // the user's input with an idle notification of the compositor's (after wake_grace without input, the
    // next input is its "resumed" event) and then turns every output on; without idle notifications this is
    // an error and nothing is switched, since the outputs would stay dark. turn_off and turn_on end the
    // watch.
    Status turn_off_until_input() override;

    OutputPowerProtocol protocol();

private:
    // Switches every output to `on` (or only checks that some output can be switched, without `on`). Called
    // with m_call held.
    Status switch_outputs(std::optional<bool> on);
    void end_watch();
    // Turns every output on without waiting for the compositor; for the wake handler, on the queue's thread.
    void wake_locked();

    std::unique_ptr<WaylandQueue> m_queue;
    Status m_setup;
    // Held for a whole call, so that two calls never hold wlroots' per-output controls at once.
    std::mutex m_call;
    // The watch after turn_off_until_input on wlroots; guarded by the queue's mutex.
    std::unique_ptr<IdleNotification> m_wake;
    bool m_wake_armed = false;
};

} // namespace velmora
