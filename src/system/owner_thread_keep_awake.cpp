#include "system/owner_thread_keep_awake.h"

#include <utility>

namespace velmora {

OwnerThreadKeepAwake::OwnerThreadKeepAwake(std::function<void(std::uint32_t flags)> set_execution_state)
    : m_set_execution_state(std::move(set_execution_state)), m_owner([this] { run(); }) {}

OwnerThreadKeepAwake::~OwnerThreadKeepAwake() {
    submit(Request::release);
    {
        std::lock_guard guard(m_lock);
        m_requests.push_back(Request::stop);
    }
    m_changed.notify_all();
    m_owner.join();
}

void OwnerThreadKeepAwake::hold() {
    submit(Request::hold);
}

void OwnerThreadKeepAwake::release() {
    submit(Request::release);
}

void OwnerThreadKeepAwake::submit(Request request) {
    std::unique_lock guard(m_lock);
    m_requests.push_back(request);
    std::uint64_t ticket = ++m_submitted;
    m_changed.notify_all();
    m_changed.wait(guard, [&] { return m_done >= ticket; });
}

void OwnerThreadKeepAwake::run() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [&] { return !m_requests.empty(); });
        Request request = m_requests.front();
        m_requests.pop_front();
        if (request == Request::stop)
            return;

        bool hold = request == Request::hold;
        if (hold != m_held) {
            m_held = hold;
            // The call is made without the lock, so callers can queue their requests meanwhile; requests are
            // still carried out one at a time, in the order they were queued.
            guard.unlock();
            m_set_execution_state(hold ? keep_awake_held_state : keep_awake_released_state);
            guard.lock();
        }
        ++m_done;
        m_changed.notify_all();
    }
}

} // namespace velmora
