#pragma once

// A Wayland client's own event queue on a wl_display shared with others (libwayland-client), with the
// registry's globals and a thread that dispatches the queue.

#include "core/result.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_interface;
struct wl_output;
struct wl_proxy;
struct wl_registry;
struct wl_seat;

namespace velmora {

// A global that the owner wants bound when the compositor announces it, at most at `version`. `release`
// sends the interface's destructor request where it has one; without it the proxy is only forgotten.
struct WantedGlobal {
    const wl_interface* interface;
    std::uint32_t version;
    void (*release)(wl_proxy* proxy) = nullptr;
};

// Every object of a WaylandQueue lives on an event queue of its own, never on the display's default queue,
// so the program's toolkit, which reads and dispatches the default queue on its main thread, neither sees
// their events nor is held up by them. The queue is dispatched by one thread of the WaylandQueue's, with the
// documented multi-threaded pattern (prepare to read, poll, read, dispatch what is pending), which works
// beside any other thread that reads the same display in that way, and equally when no one else reads it.
//
// Every event handler of the queue runs on that thread with mutex() held. Any thread may make requests,
// provided it holds mutex() while it creates objects, adds their listeners and reads or writes what the
// handlers touch: an object's first events can then never be dispatched before its listener is in place.
class WaylandQueue {
public:
    // How long a caller waits for the compositor's answer before it calls the reading untrustworthy. A
    // compositor that answers nothing in this time is stuck, and the worker thread must not hang with it.
    static constexpr std::chrono::seconds answer_deadline{5};

    // `display` stays the caller's: it must outlive this object. Binds wl_seat (the first one), every
    // wl_output (also those added later) and each of `wanted` when the compositor offers it. Call
    // wait_for_globals before relying on any of them.
    WaylandQueue(wl_display* display, std::vector<WantedGlobal> wanted);
    // Stops the thread. The owner destroys its own objects first, while the queue still exists.
    ~WaylandQueue();
    WaylandQueue(const WaylandQueue&) = delete;
    WaylandQueue& operator=(const WaylandQueue&) = delete;

    std::mutex& mutex() { return m_mutex; }

    // The first round trip: afterwards every global the compositor had announced is bound. An error when the
    // thread could not start or the compositor did not answer.
    Status wait_for_globals();

    // Everything below is called with mutex() held. round_trip is never called from inside an event handler,
    // where it would wait for the very thread it runs on.

    // Sends every request made so far and waits until the compositor has answered a sync request sent after
    // them, so that every event it sent before (in answer to them or of its own) has been handled. The lock
    // is released while waiting. An error when the connection is broken or the compositor did not answer
    // within answer_deadline.
    Status round_trip(std::unique_lock<std::mutex>& lock);
    // Sends the requests made so far without waiting for any answer; safe inside an event handler.
    void flush();
    // The connection has failed: every later request is in vain.
    bool broken() const { return m_broken; }

    // The bound object of a wanted global, or null while the compositor offers none.
    wl_proxy* global(const wl_interface* interface) const;
    wl_seat* seat() const { return m_seat; }
    std::vector<wl_output*> outputs() const;
    // The interface names of every global the compositor has announced, in the order announced.
    std::vector<std::string> announced() const;

    // The registry's handlers; public only for the listener table.
    void on_global(std::uint32_t name, const char* interface, std::uint32_t version);
    void on_global_remove(std::uint32_t name);

private:
    struct Bound {
        const wl_interface* interface;
        wl_proxy* proxy;
        void (*release)(wl_proxy* proxy);
    };

    void run();
    void fail_locked();

    wl_display* m_display;
    std::vector<WantedGlobal> m_wanted;
    std::mutex m_mutex;
    // Signalled after every dispatch and when the connection fails.
    std::condition_variable m_dispatched;
    wl_event_queue* m_queue = nullptr;
    // The display as a proxy on m_queue: objects it creates (the registry, sync callbacks) live there too.
    wl_proxy* m_display_wrapper = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    std::uint32_t m_seat_name = 0;
    // By the global's name in the registry.
    std::map<std::uint32_t, Bound> m_bound;
    std::vector<std::string> m_announced;
    bool m_broken = false;
    bool m_stopping = false;
    // Written to end the thread's poll early.
    int m_wake_fd = -1;
    std::thread m_thread;
};

} // namespace velmora
