// Wayland output power: KDE's org_kde_kwin_dpms and wlroots' zwlr_output_power_v1, per output.

#include "platform/linux/wayland/wayland_display.h"

#include <algorithm>
#include <dpms-client-protocol.h>
#include <list>
#include <optional>
#include <wayland-client.h>
#include <wlr-output-power-management-unstable-v1-client-protocol.h>

namespace velmora {

namespace {

constexpr std::uint32_t kde_mode_on = ORG_KDE_KWIN_DPMS_MODE_ON;
constexpr std::uint32_t kde_mode_off = ORG_KDE_KWIN_DPMS_MODE_OFF;
constexpr std::uint32_t wlr_mode_on = ZWLR_OUTPUT_POWER_V1_MODE_ON;
constexpr std::uint32_t wlr_mode_off = ZWLR_OUTPUT_POWER_V1_MODE_OFF;

// One output's control object for the length of one call, and what the compositor said of it.
struct OutputControl {
    org_kde_kwin_dpms* kde = nullptr;
    zwlr_output_power_v1* wlr = nullptr;
    // KWin says on creation whether the output can be switched at all (not in a nested session).
    std::optional<bool> supported;
    // wlroots refuses the control: no power management on the output, or another client holds it.
    bool failed = false;
    // wlroots reports the output's mode on creation and after every change.
    std::optional<std::uint32_t> mode;

    bool usable() const { return !failed && supported.value_or(true); }
};

void handle_kde_supported(void* data, org_kde_kwin_dpms*, std::uint32_t supported) {
    static_cast<OutputControl*>(data)->supported = supported != 0;
}
void handle_kde_mode(void*, org_kde_kwin_dpms*, std::uint32_t) {}
void handle_kde_done(void*, org_kde_kwin_dpms*) {}
const org_kde_kwin_dpms_listener kde_listener = {handle_kde_supported, handle_kde_mode, handle_kde_done};

void handle_wlr_mode(void* data, zwlr_output_power_v1*, std::uint32_t mode) {
    static_cast<OutputControl*>(data)->mode = mode;
}
void handle_wlr_failed(void* data, zwlr_output_power_v1*) {
    static_cast<OutputControl*>(data)->failed = true;
}
const zwlr_output_power_v1_listener wlr_listener = {handle_wlr_mode, handle_wlr_failed};

std::vector<WantedGlobal> wanted_globals() {
    std::vector<WantedGlobal> wanted = idle_globals();
    wanted.push_back({&org_kde_kwin_dpms_manager_interface, 1, nullptr});
    wanted.push_back({&zwlr_output_power_manager_v1_interface, 1, [](wl_proxy* proxy) {
                          zwlr_output_power_manager_v1_destroy(
                              reinterpret_cast<zwlr_output_power_manager_v1*>(proxy));
                      }});
    return wanted;
}

OutputPowerProtocol protocol_locked(const WaylandQueue& queue) {
    if (queue.global(&org_kde_kwin_dpms_manager_interface) != nullptr)
        return OutputPowerProtocol::kde_dpms;
    if (queue.global(&zwlr_output_power_manager_v1_interface) != nullptr)
        return OutputPowerProtocol::wlr_output_power;
    return OutputPowerProtocol::none;
}

void destroy_controls(std::list<OutputControl>& controls) {
    for (OutputControl& control : controls) {
        if (control.kde != nullptr)
            org_kde_kwin_dpms_release(control.kde);
        if (control.wlr != nullptr)
            zwlr_output_power_v1_destroy(control.wlr);
    }
    controls.clear();
}

} // namespace

WaylandDisplayPower::WaylandDisplayPower(wl_display* display) {
    if (display == nullptr) {
        m_setup = make_error("There is no Wayland connection");
        return;
    }
    m_queue = std::make_unique<WaylandQueue>(display, wanted_globals());
    m_setup = m_queue->wait_for_globals();
}

WaylandDisplayPower::~WaylandDisplayPower() {
    if (m_queue) {
        std::lock_guard guard(m_queue->mutex());
        m_wake.reset();
    }
}

OutputPowerProtocol WaylandDisplayPower::protocol() {
    if (!m_queue)
        return OutputPowerProtocol::none;
    std::lock_guard guard(m_queue->mutex());
    return protocol_locked(*m_queue);
}

Status WaylandDisplayPower::check_available() {
    std::lock_guard call(m_call);
    return switch_outputs(std::nullopt);
}

Status WaylandDisplayPower::turn_off() {
    std::lock_guard call(m_call);
    end_watch();
    return switch_outputs(false);
}

Status WaylandDisplayPower::turn_on() {
    std::lock_guard call(m_call);
    end_watch();
    return switch_outputs(true);
}

Status WaylandDisplayPower::turn_off_until_input() {
    std::lock_guard call(m_call);
    end_watch();
    if (protocol() != OutputPowerProtocol::wlr_output_power)
        return switch_outputs(false);

    // The watch is made first, so that no input after the switch can be missed.
    {
        std::lock_guard guard(m_queue->mutex());
        m_wake = IdleNotification::create(*m_queue, wake_grace, [this](bool idle) {
            if (!idle && m_wake_armed) {
                m_wake_armed = false;
                wake_locked();
            }
        });
        if (!m_wake)
            return make_error("The Wayland compositor cannot tell the program of the user's input, so the "
                              "display would stay off: it offers no idle notifications");
        m_wake_armed = true;
    }
    Status status = switch_outputs(false);
    if (!status)
        end_watch();
    return status;
}

void WaylandDisplayPower::end_watch() {
    if (!m_queue)
        return;
    std::lock_guard guard(m_queue->mutex());
    m_wake_armed = false;
    if (m_wake) {
        m_wake.reset();
        m_queue->flush();
    }
}

Status WaylandDisplayPower::switch_outputs(std::optional<bool> on) {
    if (!m_setup)
        return m_setup;
    std::unique_lock lock(m_queue->mutex());
    // Outputs plugged in a moment ago are announced by now, and a broken connection is known.
    if (Status answered = m_queue->round_trip(lock); !answered)
        return answered;

    const OutputPowerProtocol protocol = protocol_locked(*m_queue);
    if (protocol == OutputPowerProtocol::none)
        return make_error("The Wayland compositor does not let its clients switch the display off (it offers "
                          "neither org_kde_kwin_dpms nor wlr-output-power-management)");
    const std::vector<wl_output*> outputs = m_queue->outputs();
    if (outputs.empty())
        return make_error("The Wayland compositor reports no output");

    // A list, so that each control keeps its address for its listener.
    std::list<OutputControl> controls;
    for (wl_output* output : outputs) {
        OutputControl& control = controls.emplace_back();
        if (protocol == OutputPowerProtocol::kde_dpms) {
            auto* manager = reinterpret_cast<org_kde_kwin_dpms_manager*>(
                m_queue->global(&org_kde_kwin_dpms_manager_interface));
            control.kde = org_kde_kwin_dpms_manager_get(manager, output);
            if (control.kde != nullptr)
                org_kde_kwin_dpms_add_listener(control.kde, &kde_listener, &control);
        } else {
            auto* manager = reinterpret_cast<zwlr_output_power_manager_v1*>(
                m_queue->global(&zwlr_output_power_manager_v1_interface));
            control.wlr = zwlr_output_power_manager_v1_get_output_power(manager, output);
            if (control.wlr != nullptr)
                zwlr_output_power_v1_add_listener(control.wlr, &wlr_listener, &control);
        }
        if (control.kde == nullptr && control.wlr == nullptr)
            control.failed = true;
    }
    // Both compositors answer a new control at once: KWin with "supported", wlroots with "failed" when it
    // will not hand the output over.
    if (Status answered = m_queue->round_trip(lock); !answered) {
        destroy_controls(controls);
        return answered;
    }
    std::size_t usable = 0;
    for (OutputControl& control : controls) {
        if (!control.usable())
            continue;
        ++usable;
        if (!on)
            continue;
        if (control.kde != nullptr)
            org_kde_kwin_dpms_set(control.kde, *on ? kde_mode_on : kde_mode_off);
        if (control.wlr != nullptr)
            zwlr_output_power_v1_set_mode(control.wlr, *on ? wlr_mode_on : wlr_mode_off);
    }
    if (usable == 0) {
        destroy_controls(controls);
        m_queue->flush();
        return make_error(protocol == OutputPowerProtocol::kde_dpms
                              ? "The Wayland compositor cannot switch the power of any of its outputs"
                              : "The Wayland compositor does not let the program switch the power of any of "
                                "its outputs (another program may be controlling it)");
    }
    if (!on) {
        destroy_controls(controls);
        m_queue->flush();
        return Status::success();
    }
    if (protocol == OutputPowerProtocol::kde_dpms) {
        // KWin need not report the new mode while it handles the request, so no report is waited for; the
        // round trip makes sure the requests have reached it.
        destroy_controls(controls);
        return m_queue->round_trip(lock);
    }
    // wlroots compositors apply the mode while they handle the request and report a change at once, after
    // the mode the output had when the control was made. An output still reported in another mode was not
    // switched: sway 1.7 takes the request for an output that cannot be powered down (a headless one) and
    // leaves it on. An output that already was in the wanted mode gets no report and needs none.
    Status answered = m_queue->round_trip(lock);
    const std::uint32_t wanted = *on ? wlr_mode_on : wlr_mode_off;
    const bool switched = std::any_of(controls.begin(), controls.end(), [&](const OutputControl& control) {
        return control.usable() && control.mode == wanted;
    });
    destroy_controls(controls);
    m_queue->flush();
    if (!answered)
        return answered;
    if (!switched)
        return make_error(*on ? "The Wayland compositor did not switch any of its outputs on"
                              : "The Wayland compositor did not switch any of its outputs off");
    return Status::success();
}

void WaylandDisplayPower::wake_locked() {
    auto* manager = reinterpret_cast<zwlr_output_power_manager_v1*>(
        m_queue->global(&zwlr_output_power_manager_v1_interface));
    if (manager == nullptr)
        return;
    for (wl_output* output : m_queue->outputs()) {
        // No listener: nothing the compositor says of these objects matters any more once they are destroyed.
        zwlr_output_power_v1* control = zwlr_output_power_manager_v1_get_output_power(manager, output);
        if (control == nullptr)
            continue;
        zwlr_output_power_v1_set_mode(control, wlr_mode_on);
        zwlr_output_power_v1_destroy(control);
    }
    m_queue->flush();
}

} // namespace velmora
