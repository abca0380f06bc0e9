/*
 * Runs submitted jobs one at a time on a worker thread that starts with the object; callers and
 * worker share the mutex-guarded deque and stop flag, and the destructor joins the thread.
 */
#include "shell/command_queue.h"

#include <utility>

namespace velmora {

CommandQueue::CommandQueue() : m_thread([this] { serve(); }) {}

CommandQueue::~CommandQueue() {
    stop();
}

void CommandQueue::submit(std::function<void()> job) {
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void CommandQueue::stop() {
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void CommandQueue::serve() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            // The job is moved out so that it runs after the lock is released; otherwise submit()
            // and stop() would wait behind a slow job.
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // A job's failure ends inside it; one that throws all the same must not end the queue.
        try {
            job();
        } catch (...) {
        }
    }
}

} // namespace velmora
