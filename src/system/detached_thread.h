#pragma once

// Short-lived background threads that nobody joins, and the waits they make. Both are seams: tests run the
// thread's work when they choose and see the waits it asks for without waiting.

#include "core/result.h"

#include <chrono>
#include <functional>

namespace velmora {

class ThreadStarter {
public:
    virtual ~ThreadStarter() = default;
    // Runs `work` on a new thread that is detached at once: nothing joins it, tracks it or hears from it.
    // Whatever `work` refers to must outlive it. The error says why no thread could be started; `work` has
    // not run then.
    virtual Status start_detached(std::function<void()> work) = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Blocks the calling thread for at least `duration`.
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// std::thread, detached.
class StdThreadStarter final : public ThreadStarter {
public:
    Status start_detached(std::function<void()> work) override;
};

// std::this_thread::sleep_for.
class StdSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::milliseconds duration) override;
};

} // namespace velmora
