// A Wayland client's own event queue on a shared wl_display (libwayland-client), dispatched by a thread.

#include "platform/linux/wayland/wayland_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>

namespace velmora {

namespace {

void handle_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                   std::uint32_t version) {
    static_cast<WaylandQueue*>(data)->on_global(name, interface, version);
}

void handle_global_remove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandQueue*>(data)->on_global_remove(name);
}

const wl_registry_listener registry_listener = {handle_global, handle_global_remove};

void handle_sync_done(void* data, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener sync_listener = {handle_sync_done};

} // namespace

WaylandQueue::WaylandQueue(wl_display* display, std::vector<WantedGlobal> wanted)
    : m_display(display), m_wanted(std::move(wanted)) {
    m_queue = wl_display_create_queue(m_display);
    m_display_wrapper = static_cast<wl_proxy*>(wl_proxy_create_wrapper(m_display));
    if (m_queue == nullptr || m_display_wrapper == nullptr)
        return;
    wl_proxy_set_queue(m_display_wrapper, m_queue);
    m_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake_fd < 0)
        return;
    std::lock_guard guard(m_mutex);
    m_registry = wl_display_get_registry(reinterpret_cast<wl_display*>(m_display_wrapper));
    if (m_registry == nullptr)
        return;
    wl_registry_add_listener(m_registry, &registry_listener, this);
    m_thread = std::thread([this] { run(); });
}

WaylandQueue::~WaylandQueue() {
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    if (m_wake_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(m_wake_fd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (auto& [name, bound] : m_bound) {
        if (bound.release != nullptr)
            bound.release(bound.proxy);
        else
            wl_proxy_destroy(bound.proxy);
    }
    if (m_seat != nullptr)
        wl_seat_destroy(m_seat);
    if (m_registry != nullptr)
        wl_registry_destroy(m_registry);
    // The destructor requests go out now, not whenever the toolkit next sends something.
    wl_display_flush(m_display);
    if (m_display_wrapper != nullptr)
        wl_proxy_wrapper_destroy(m_display_wrapper);
    if (m_queue != nullptr)
        wl_event_queue_destroy(m_queue);
    if (m_wake_fd >= 0)
        close(m_wake_fd);
}

Status WaylandQueue::wait_for_globals() {
    std::unique_lock lock(m_mutex);
    if (!m_thread.joinable())
        return make_error("Cannot set up a Wayland event queue of the program's own");
    return round_trip(lock);
}

Status WaylandQueue::round_trip(std::unique_lock<std::mutex>& lock) {
    if (m_broken)
        return make_error("The connection to the Wayland compositor is broken");
    bool done = false;
    auto* callback = wl_display_sync(reinterpret_cast<wl_display*>(m_display_wrapper));
    if (callback == nullptr)
        return make_error("The connection to the Wayland compositor is broken");
    wl_callback_add_listener(callback, &sync_listener, &done);
    flush();
    const bool answered = m_dispatched.wait_for(lock, answer_deadline, [&] { return done || m_broken; });
    // Once destroyed, the callback's answer is dropped unseen should it still come, so `done` is never
    // written after this function has returned.
    wl_callback_destroy(callback);
    if (m_broken)
        return make_error("The connection to the Wayland compositor is broken");
    if (!answered)
        return make_error("The Wayland compositor did not answer in time");
    return Status::success();
}

void WaylandQueue::flush() {
    // A full socket keeps the rest in libwayland's buffer: the thread sends it once the socket takes more.
    if (wl_display_flush(m_display) < 0 && errno == EAGAIN && m_wake_fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(m_wake_fd, &one, sizeof one);
    }
}

wl_proxy* WaylandQueue::global(const wl_interface* interface) const {
    for (const auto& [name, bound] : m_bound)
        if (bound.interface == interface)
            return bound.proxy;
    return nullptr;
}

std::vector<wl_output*> WaylandQueue::outputs() const {
    std::vector<wl_output*> outputs;
    for (const auto& [name, bound] : m_bound)
        if (bound.interface == &wl_output_interface)
            outputs.push_back(reinterpret_cast<wl_output*>(bound.proxy));
    return outputs;
}

std::vector<std::string> WaylandQueue::announced() const {
    return m_announced;
}

void WaylandQueue::on_global(std::uint32_t name, const char* interface, std::uint32_t version) {
    m_announced.emplace_back(interface);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        // One seat is enough: idle notifications are asked for the seat that takes the user's input, and a
        // desktop session has exactly one.
        if (m_seat == nullptr) {
            m_seat = static_cast<wl_seat*>(wl_registry_bind(m_registry, name, &wl_seat_interface, 1));
            m_seat_name = name;
        }
        return;
    }
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // Version 1 suffices: an output is only ever named in requests, its own events are not needed.
        void* output = wl_registry_bind(m_registry, name, &wl_output_interface, 1);
        if (output != nullptr)
            m_bound.emplace(name, Bound{&wl_output_interface, static_cast<wl_proxy*>(output), nullptr});
        return;
    }
    for (const WantedGlobal& wanted : m_wanted) {
        if (std::strcmp(interface, wanted.interface->name) != 0 || global(wanted.interface) != nullptr)
            continue;
        void* proxy = wl_registry_bind(m_registry, name, wanted.interface, std::min(version, wanted.version));
        if (proxy != nullptr)
            m_bound.emplace(name, Bound{wanted.interface, static_cast<wl_proxy*>(proxy), wanted.release});
        return;
    }
}

void WaylandQueue::on_global_remove(std::uint32_t name) {
    if (auto found = m_bound.find(name); found != m_bound.end()) {
        // A removed output's objects get a failure or nothing from now on; the proxy goes at once so that no
        // later request names it. Managers are kept: requests on them stay valid until destroyed.
        if (found->second.interface == &wl_output_interface) {
            wl_proxy_destroy(found->second.proxy);
            m_bound.erase(found);
        }
    }
    if (name == m_seat_name && m_seat != nullptr) {
        wl_seat_destroy(m_seat);
        m_seat = nullptr;
        m_seat_name = 0;
    }
}

void WaylandQueue::fail_locked() {
    m_broken = true;
    m_dispatched.notify_all();
}

void WaylandQueue::run() {
    pollfd fds[2] = {{wl_display_get_fd(m_display), POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
    while (true) {
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping)
                return;
            // Preparing fails while the queue holds events read by another thread; they are handled first.
            while (wl_display_prepare_read_queue(m_display, m_queue) != 0) {
                if (wl_display_dispatch_queue_pending(m_display, m_queue) < 0) {
                    fail_locked();
                    return;
                }
                m_dispatched.notify_all();
            }
        }
        fds[0].events = POLLIN;
        if (wl_display_flush(m_display) < 0) {
            if (errno == EAGAIN) {
                fds[0].events |= POLLOUT;
            } else {
                wl_display_cancel_read(m_display);
                std::lock_guard guard(m_mutex);
                fail_locked();
                return;
            }
        }
        fds[0].revents = 0;
        fds[1].revents = 0;
        const int ready = poll(fds, 2, -1);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(m_display) < 0) {
                std::lock_guard guard(m_mutex);
                fail_locked();
                return;
            }
        } else {
            wl_display_cancel_read(m_display);
        }
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t got = read(m_wake_fd, &count, sizeof count);
        }
        std::lock_guard guard(m_mutex);
        if (wl_display_dispatch_queue_pending(m_display, m_queue) < 0) {
            fail_locked();
            return;
        }
        m_dispatched.notify_all();
    }
}

} // namespace velmora
