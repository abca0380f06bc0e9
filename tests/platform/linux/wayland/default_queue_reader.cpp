// The client side of the stand-in compositor's tests: the connection and a stand-in for the toolkit's reading
// of the default queue (libwayland-client).

#include "platform/linux/wayland/standin_compositor.h"

#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

namespace velmora::testing {

// The display takes over fd and closes it on disconnect, so the caller must not close it.
wl_display* connect_standin_client(int fd) {
    return wl_display_connect_to_fd(fd);
}

void disconnect_standin_client(wl_display* display) {
    wl_display_disconnect(display);
}

namespace {

// data points at m_globals_seen. The callback runs during dispatch, which run() does with m_mutex
// held, so the increment needs no lock of its own.
void count_global(void* data, wl_registry*, std::uint32_t, const char*, std::uint32_t) {
    (*static_cast<int*>(data))++;
}
void ignore_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener counting_listener = {count_global, ignore_global_remove};

} // namespace

// The listener and the stop descriptor are in place before the thread starts, so the first
// dispatch already finds the listener that counts.
DefaultQueueReader::DefaultQueueReader(wl_display* display) : m_display(display) {
    m_stop_fd = eventfd(0, EFD_CLOEXEC);
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &counting_listener, &m_globals_seen);
    m_registry = registry;
    wl_display_flush(m_display);
    m_thread = std::thread([this] { run(); });
}

// The write wakes poll in run(). The registry and the descriptor are released after the join
// because the thread uses both until it ends.
DefaultQueueReader::~DefaultQueueReader() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_stop_fd, &one, sizeof one);
    m_thread.join();
    wl_registry_destroy(static_cast<wl_registry*>(m_registry));
    close(m_stop_fd);
}

int DefaultQueueReader::globals_seen() {
    std::lock_guard guard(m_mutex);
    return m_globals_seen;
}

void DefaultQueueReader::run() {
    // GDK's Wayland event source in miniature: prepare, poll, read or cancel, dispatch what is pending.
    pollfd fds[2] = {{wl_display_get_fd(m_display), POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
    while (true) {
        // A non-zero result means the default queue still holds events; they must be dispatched
        // before this thread may announce a read.
        while (wl_display_prepare_read(m_display) != 0) {
            std::lock_guard guard(m_mutex);
            if (wl_display_dispatch_pending(m_display) < 0)
                return;
        }
        wl_display_flush(m_display);
        fds[0].revents = 0;
        fds[1].revents = 0;
        const int ready = poll(fds, 2, -1);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            if (wl_display_read_events(m_display) < 0)
                return;
        } else {
            // Each successful prepare must end in a read or a cancel, or other threads reading the
            // same display would wait for this one.
            wl_display_cancel_read(m_display);
        }
        if (ready > 0 && (fds[1].revents & POLLIN) != 0)
            return;
        // Reading merely queues the events; this dispatch is what runs the listeners.
        std::lock_guard guard(m_mutex);
        if (wl_display_dispatch_pending(m_display) < 0)
            return;
    }
}

} // namespace velmora::testing
