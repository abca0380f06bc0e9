// Wayland idle notifications (ext-idle-notify-v1, org_kde_kwin_idle): the seat's idle time.

#include "platform/linux/wayland/wayland_idle.h"

#include <algorithm>
#include <ext-idle-notify-v1-client-protocol.h>
#include <idle-client-protocol.h>
#include <wayland-client.h>

namespace velmora {

namespace {

// `data` is the IdleNotification given to add_listener. Its destructor runs under the queue's
// mutex, which handlers also need, so the pointer is still alive whenever an event arrives.
void handle_ext_idled(void* data, ext_idle_notification_v1*) {
    static_cast<IdleNotification*>(data)->on_event(true);
}

void handle_ext_resumed(void* data, ext_idle_notification_v1*) {
    static_cast<IdleNotification*>(data)->on_event(false);
}

// libwayland calls the entries by event number, so their order must stay that of the protocol:
// idled first, then resumed.
const ext_idle_notification_v1_listener ext_listener = {handle_ext_idled, handle_ext_resumed};

void handle_kde_idle(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<IdleNotification*>(data)->on_event(true);
}

void handle_kde_resumed(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<IdleNotification*>(data)->on_event(false);
}

const org_kde_kwin_idle_timeout_listener kde_listener = {handle_kde_idle, handle_kde_resumed};

} // namespace

// org_kde_kwin_idle has no destructor request, hence the null release: the queue then just
// destroys the proxy.
std::vector<WantedGlobal> idle_globals() {
    return {
        {&ext_idle_notifier_v1_interface, 1,
         [](wl_proxy* proxy) {
             ext_idle_notifier_v1_destroy(reinterpret_cast<ext_idle_notifier_v1*>(proxy));
         }},
        {&org_kde_kwin_idle_interface, 1, nullptr},
    };
}

std::unique_ptr<IdleNotification>
IdleNotification::create(WaylandQueue& queue, std::chrono::milliseconds timeout, Handler handler) {
    if (queue.seat() == nullptr)
        return nullptr;
    // Both protocols take the timeout as 32-bit milliseconds, so it must be neither negative nor
    // above 4294967295.
    const auto milliseconds = static_cast<std::uint32_t>(timeout.count());
    // ext-idle-notify is preferred where both are offered: it is the protocol that compositors keep.
    if (auto* notifier =
            reinterpret_cast<ext_idle_notifier_v1*>(queue.global(&ext_idle_notifier_v1_interface))) {
        std::unique_ptr<IdleNotification> notification(
            new IdleNotification(IdleProtocol::ext_idle_notify, std::move(handler)));
        notification->m_ext =
            ext_idle_notifier_v1_get_idle_notification(notifier, milliseconds, queue.seat());
        if (notification->m_ext == nullptr)
            return nullptr;
        // The object sits on the heap, so this address stays valid when the unique_ptr is moved to
        // the caller. No event can slip in before the listener is set, since the queue's thread
        // dispatches only with the mutex that the caller holds.
        ext_idle_notification_v1_add_listener(notification->m_ext, &ext_listener, notification.get());
        // Without this the request could wait in libwayland's buffer, and the compositor would
        // start counting the timeout late.
        queue.flush();
        return notification;
    }
    if (auto* idle = reinterpret_cast<org_kde_kwin_idle*>(queue.global(&org_kde_kwin_idle_interface))) {
        std::unique_ptr<IdleNotification> notification(
            new IdleNotification(IdleProtocol::kde_idle, std::move(handler)));
        notification->m_kde = org_kde_kwin_idle_get_idle_timeout(idle, queue.seat(), milliseconds);
        if (notification->m_kde == nullptr)
            return nullptr;
        org_kde_kwin_idle_timeout_add_listener(notification->m_kde, &kde_listener, notification.get());
        queue.flush();
        return notification;
    }
    return nullptr;
}

// At most one of the two objects is set, and neither when the compositor request in create failed.
IdleNotification::~IdleNotification() {
    if (m_ext != nullptr)
        ext_idle_notification_v1_destroy(m_ext);
    if (m_kde != nullptr)
        org_kde_kwin_idle_timeout_release(m_kde);
}

Result<std::unique_ptr<WaylandIdleSource>> WaylandIdleSource::create(wl_display* display, SteadyClock clock) {
    if (display == nullptr)
        return make_error("There is no Wayland connection");
    auto queue = std::make_unique<WaylandQueue>(display, idle_globals());
    if (Status ready = queue->wait_for_globals(); !ready)
        return make_error(ready.error());
    if (!clock)
        clock = [] { return std::chrono::steady_clock::now(); };
    std::unique_ptr<WaylandIdleSource> source(new WaylandIdleSource(std::move(queue), std::move(clock)));

    std::lock_guard guard(source->m_queue->mutex());
    if (source->m_queue->seat() == nullptr)
        return make_error("The Wayland compositor offers no seat, so it cannot tell the user's idle time");
    source->m_notification =
        IdleNotification::create(*source->m_queue, notification_timeout, [raw = source.get()](bool idle) {
            if (!idle) {
                raw->m_idle_since.reset();
                raw->m_probe.reset();
            } else if (!raw->m_idle_since) {
                raw->m_idle_since = raw->m_clock();
                raw->make_probe();
            }
        });
    if (!source->m_notification)
        return make_error("The Wayland compositor does not tell its clients the user's idle time (it offers "
                          "neither ext-idle-notify-v1 nor org_kde_kwin_idle)");
    source->m_protocol = source->m_notification->protocol();
    return source;
}

WaylandIdleSource::WaylandIdleSource(std::unique_ptr<WaylandQueue> queue, SteadyClock clock)
    : m_queue(std::move(queue)), m_clock(std::move(clock)) {}

WaylandIdleSource::~WaylandIdleSource() {
    std::lock_guard guard(m_queue->mutex());
    m_probe.reset();
    m_notification.reset();
}

void WaylandIdleSource::make_probe() {
    m_probe_made = m_clock();
    m_probe_idle = false;
    // Its "resumed" is left to the notification, which hears the same input.
    m_probe = IdleNotification::create(*m_queue, notification_timeout, [this](bool idle) {
        if (!idle)
            return;
        m_probe_idle = true;
        if (!m_idle_since)
            m_idle_since = m_clock();
    });
}

std::optional<std::uint64_t> WaylandIdleSource::idle_seconds() {
    std::unique_lock lock(m_queue->mutex());
    if (!m_queue->round_trip(lock))
        return std::nullopt;
    // A probe is never destroyed by its own handler; an idle one is renewed here.
    if (m_probe && m_probe_idle)
        make_probe();
    if (m_probe && !m_probe_idle && m_clock() - m_probe_made >= probe_deadline)
        m_idle_since.reset();
    if (!m_idle_since)
        return 0;
    const auto idle = std::max(m_clock() - *m_idle_since, std::chrono::steady_clock::duration::zero()) +
                      notification_timeout;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(idle).count());
}

} // namespace velmora
