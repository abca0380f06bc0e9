#pragma once

// GLib's default main context, as the thread that runs the GTK loop.

#include <functional>
#include <thread>

namespace velmora {

// The thread that owns GTK and WebKit objects. Work for it is queued on the default main context and runs
// during a later iteration of its loop, never on the calling thread.
class MainThread {
public:
    // Records the calling thread as the main thread.
    MainThread();

    bool is_current() const;

    // Queues `work` to run once on the main thread. It never runs if the loop has already ended; that is
    // the caller's concern (queued events are dropped, waiting callers use their own end-of-life answer).
    void post(std::function<void()> work) const;

private:
    std::thread::id m_id;
};

} // namespace velmora
