#pragma once

// Stand-ins for the detached-thread seam. FakeThreadStarter starts no thread: it keeps each piece of work
// until the test runs it (on the test's own thread), or refuses to start with a programmed text.
// FakeSleeper never waits: it records each requested duration and can run a hook at that moment, so a test
// sees what had happened before the wait. Both are safe to call from any thread.

#include "system/detached_thread.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

class FakeThreadStarter final : public ThreadStarter {
public:
    Status start_detached(std::function<void()> work) override {
        std::lock_guard guard(m_lock);
        if (m_failure)
            return make_error(*m_failure);
        m_pending.push_back(std::move(work));
        return Status::success();
    }

    // Every later start fails with `text`; nullopt lets them succeed again.
    void fail_with(std::optional<std::string> text) {
        std::lock_guard guard(m_lock);
        m_failure = std::move(text);
    }

    // How many started pieces of work have not run yet.
    std::size_t pending() const {
        std::lock_guard guard(m_lock);
        return m_pending.size();
    }

    // Runs the work started so far, in order, on the calling thread, and forgets it.
    void run_pending() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard guard(m_lock);
            work.swap(m_pending);
        }
        for (auto& piece : work)
            piece();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::function<void()>> m_pending;
    std::optional<std::string> m_failure;
};

class FakeSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::milliseconds duration) override {
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::lock_guard guard(m_lock);
            m_sleeps.push_back(duration);
            hook = m_on_sleep;
        }
        if (hook)
            hook(duration);
    }

    // Runs at every later sleep_for, without the lock, before it returns.
    void on_sleep(std::function<void(std::chrono::milliseconds)> hook) {
        std::lock_guard guard(m_lock);
        m_on_sleep = std::move(hook);
    }

    std::vector<std::chrono::milliseconds> sleeps() const {
        std::lock_guard guard(m_lock);
        return m_sleeps;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::function<void(std::chrono::milliseconds)> m_on_sleep;
};

} // namespace velmora::testing
