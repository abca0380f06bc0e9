#pragma once

// The window's thread as a queue the test runs by hand: jobs posted from any thread wait until the test
// thread runs them, so a test sees exactly what a host would do on its window thread and when.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace velmora::testing {

class FakeWindowThread {
public:
    void post(std::function<void()> job) {
        {
            std::lock_guard guard(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_posted.notify_all();
    }

    // The poster a host hands on (PostToWindow).
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> job) { post(std::move(job)); };
    }

    // Runs the jobs posted so far, and those they post, on the calling thread; returns how many ran.
    int run_pending() {
        int ran = 0;
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(m_lock);
                if (m_jobs.empty())
                    return ran;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
            ++ran;
        }
    }

    // Waits until a job is posted (from another thread), at most `limit`; false when none came.
    bool wait_for_job(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock guard(m_lock);
        return m_posted.wait_for(guard, limit, [this] { return !m_jobs.empty(); });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
};

} // namespace velmora::testing
