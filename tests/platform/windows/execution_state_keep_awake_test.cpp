#include "platform/windows/execution_state_keep_awake.h"

#include <cstdint>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr std::uint32_t held = ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_SYSTEM_REQUIRED;
constexpr std::uint32_t released = ES_CONTINUOUS;

// The real SetThreadExecutionState calls as the owning thread made them: the flags, the state they replaced
// (Windows answers the calling thread's previous state) and the thread.
class ExecutionStateCalls {
public:
    ExecutionStateKeepAwake::Observer observer() {
        return [this](std::uint32_t flags, std::uint32_t previous) {
            std::lock_guard guard(m_lock);
            m_flags.push_back(flags);
            m_previous.push_back(previous);
            m_threads.push_back(GetCurrentThreadId());
        };
    }

    std::vector<std::uint32_t> flags() const {
        std::lock_guard guard(m_lock);
        return m_flags;
    }
    std::vector<std::uint32_t> previous() const {
        std::lock_guard guard(m_lock);
        return m_previous;
    }
    std::vector<DWORD> threads() const {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_flags;
    std::vector<std::uint32_t> m_previous;
    std::vector<DWORD> m_threads;
};

DWORD on_thread_of_its_own(const std::function<void()>& work) {
    DWORD id = 0;
    std::thread([&] {
        id = GetCurrentThreadId();
        work();
    }).join();
    return id;
}

// Windows keeps the execution state per thread, so a release made on another thread than the hold would
// leave the hold's request in place. Both reach the same owning thread; the release's call there replaced
// exactly the state the hold had set, and leaves ES_CONTINUOUS alone: no request.
TEST(ExecutionStateKeepAwake, AHoldAndAReleaseFromTwoThreadsLeaveNoRequestBehind) {
    ExecutionStateCalls calls;
    ExecutionStateKeepAwake keep_awake(calls.observer());

    const DWORD holder = on_thread_of_its_own([&] { keep_awake.hold(); });
    const DWORD releaser = on_thread_of_its_own([&] { keep_awake.release(); });

    EXPECT_THAT(calls.flags(), ElementsAre(held, released));
    EXPECT_EQ(calls.previous().at(1), held);
    ASSERT_EQ(calls.threads().size(), 2u);
    EXPECT_THAT(calls.threads(), Each(calls.threads().front()));
    EXPECT_THAT(calls.threads(), Each(Not(holder)));
    EXPECT_THAT(calls.threads(), Each(Not(releaser)));
}

// Two holders still make one request, and the one release ends it; a request held at the end is released by
// the owning thread before it stops.
TEST(ExecutionStateKeepAwake, EveryReleaseEndsTheOneRequestAndTheEndReleasesARequestStillHeld) {
    ExecutionStateCalls calls;
    {
        ExecutionStateKeepAwake keep_awake(calls.observer());
        on_thread_of_its_own([&] { keep_awake.hold(); });
        on_thread_of_its_own([&] { keep_awake.hold(); });
        on_thread_of_its_own([&] { keep_awake.release(); });
        on_thread_of_its_own([&] { keep_awake.hold(); });
    }
    EXPECT_THAT(calls.flags(), ElementsAre(held, released, held, released));
    EXPECT_THAT(calls.previous(), ElementsAre(::testing::_, held, released, held));
    EXPECT_THAT(calls.threads(), Each(calls.threads().front()));
}

} // namespace
} // namespace velmora::testing
