#pragma once

// Idle time in Wayland sessions from the compositor's idle notifications (ext-idle-notify-v1, or KDE's
// org_kde_kwin_idle where that is missing, as on older KWin and on sway 1.7).

#include "core/result.h"
#include "platform/input.h"
#include "platform/linux/wayland/wayland_queue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct ext_idle_notification_v1;
struct org_kde_kwin_idle_timeout;

namespace velmora {

enum class IdleProtocol {
    ext_idle_notify,
    kde_idle,
};

// The idle globals for a WaylandQueue's wanted list.
std::vector<WantedGlobal> idle_globals();

// One notification of the compositor's: "idle" once the seat has had no input for the timeout (counted from
// the notification's creation, then from each resume), "resumed" at the next input after that. Both
// protocols honour idle inhibitors (a video player's, say): while one is active the notification never
// becomes idle, so the idle time stays 0 and an idle timer waits rather than fires.
class IdleNotification {
public:
    // Called on the queue's thread with the queue's mutex held; `idle` is false for "resumed".
    using Handler = std::function<void(bool idle)>;

    // Null when the compositor offers neither idle global or no seat. Called with the queue's mutex held,
    // after WaylandQueue::wait_for_globals.
    static std::unique_ptr<IdleNotification> create(WaylandQueue& queue, std::chrono::milliseconds timeout,
                                                    Handler handler);
    // With the queue's mutex held: no handler call follows.
    ~IdleNotification();
    IdleNotification(const IdleNotification&) = delete;
    IdleNotification& operator=(const IdleNotification&) = delete;

    IdleProtocol protocol() const { return m_protocol; }

    void on_event(bool idle) { m_handler(idle); }

private:
    IdleNotification(IdleProtocol protocol, Handler handler)
        : m_protocol(protocol), m_handler(std::move(handler)) {}

    IdleProtocol m_protocol;
    Handler m_handler;
    ext_idle_notification_v1* m_ext = nullptr;
    org_kde_kwin_idle_timeout* m_kde = nullptr;
};

// Whole seconds since the user's last input on the compositor's seat, from a notification with a short
// timeout: after its "idle" event the idle time is the time since that event plus the timeout; after
// "resumed" it is 0. Input before the source was created is unknown to it, so its count starts at its
// creation: it may read low, never high.
//
// An idle inhibitor that appears once the notification is idle (a video that starts a second after the
// click on its play button) stops the count too, although the compositor need not say so: KWin 5.27 leaves
// such a notification idle, and sends it no "resumed" even for input while the inhibitor lasts. So while
// the notification is idle a probe stands beside it, a second notification with the same timeout, renewed
// by each reading once it has gone idle: a probe that is still not idle probe_deadline after it was made met
// input or an inhibitor, and either way the idle time is 0 until the probe goes idle, from which it counts
// anew. A compositor slower than that deadline makes the source read low, never high.
//
// The source keeps its objects on an event queue of its own (see WaylandQueue), so it works on the toolkit's
// connection whether or not the toolkit reads it. idle_seconds may be called from any thread: each call
// waits for a round trip to the compositor, so an input that the compositor saw before the call is always
// counted. It answers nothing when the connection is broken or the compositor does not answer within
// WaylandQueue::answer_deadline.
class WaylandIdleSource final : public IdleSource {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds notification_timeout{1000};
    static constexpr std::chrono::milliseconds probe_deadline{3000};

    // `display` stays the caller's and must outlive the source; `clock` defaults to steady_clock. An error
    // when the compositor offers no idle notifications (or no seat): idle timers cannot work there.
    static Result<std::unique_ptr<WaylandIdleSource>> create(wl_display* display, SteadyClock clock = {});
    ~WaylandIdleSource() override;
    WaylandIdleSource(const WaylandIdleSource&) = delete;
    WaylandIdleSource& operator=(const WaylandIdleSource&) = delete;

    std::optional<std::uint64_t> idle_seconds() override;
    IdleProtocol protocol() const { return m_protocol; }

private:
    WaylandIdleSource(std::unique_ptr<WaylandQueue> queue, SteadyClock clock);
    // Made under the queue's mutex, by the notification's handler or by a reading.
    void make_probe();

    std::unique_ptr<WaylandQueue> m_queue;
    SteadyClock m_clock;
    IdleProtocol m_protocol = IdleProtocol::ext_idle_notify;
    std::unique_ptr<IdleNotification> m_notification;
    // When the notification went idle, or when the probe did after the count was stopped; written under the
    // queue's mutex.
    std::optional<std::chrono::steady_clock::time_point> m_idle_since;
    // The probe while the notification is idle, when it was made and whether it has gone idle; under the
    // queue's mutex.
    std::unique_ptr<IdleNotification> m_probe;
    std::chrono::steady_clock::time_point m_probe_made;
    bool m_probe_idle = false;
};

} // namespace velmora
