#include "system/owner_thread_keep_awake.h"

#include <cstddef>
#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;

constexpr std::uint32_t held = 0x80000041u;
constexpr std::uint32_t released = 0x80000000u;

// Records every execution-state call with the thread that made it.
class ExecutionStateRecorder {
public:
    std::function<void(std::uint32_t)> function() {
        return [this](std::uint32_t flags) {
            std::lock_guard guard(m_lock);
            m_flags.push_back(flags);
            m_threads.push_back(std::this_thread::get_id());
        };
    }

    std::vector<std::uint32_t> flags() const {
        std::lock_guard guard(m_lock);
        return m_flags;
    }

    std::vector<std::thread::id> threads() const {
        std::lock_guard guard(m_lock);
        return m_threads;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::uint32_t> m_flags;
    std::vector<std::thread::id> m_threads;
};

TEST(OwnerThreadKeepAwake, HoldingTwiceIsOnceAndReleasingWhenReleasedChangesNothing) {
    struct Case {
        const char* steps; // h = hold, r = release
        std::vector<std::uint32_t> calls;
    };
    const Case cases[] = {
        {"", {}},
        {"r", {}},
        {"h", {held, released}}, // the destructor ends a request still held
        {"hr", {held, released}},
        {"hhr", {held, released}},
        {"hrr", {held, released}},
        {"rrhhhr", {held, released}},
        {"hrhr", {held, released, held, released}},
        {"hhrhhr", {held, released, held, released}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        ExecutionStateRecorder recorder;
        {
            OwnerThreadKeepAwake keep_awake(recorder.function());
            for (const char* step = c.steps; *step != '\0'; ++step) {
                if (*step == 'h')
                    keep_awake.hold();
                else
                    keep_awake.release();
            }
        }
        EXPECT_THAT(recorder.flags(), ElementsAreArray(c.calls));
    }
}

// Each call returns only after the owner thread made it, so a release before a power action has taken effect.
TEST(OwnerThreadKeepAwake, EachRequestHasTakenEffectWhenTheCallReturns) {
    ExecutionStateRecorder recorder;
    OwnerThreadKeepAwake keep_awake(recorder.function());
    keep_awake.hold();
    EXPECT_THAT(recorder.flags(), ElementsAreArray({held}));
    keep_awake.release();
    EXPECT_THAT(recorder.flags(), ElementsAreArray({held, released}));
}

TEST(OwnerThreadKeepAwake, HoldsAndReleasesFromOtherThreadsAllReachTheOneOwnerThread) {
    ExecutionStateRecorder recorder;
    {
        OwnerThreadKeepAwake keep_awake(recorder.function());
        // A hold on one thread is ended by a release on another, as when a command starts a countdown and the
        // ticker completes it.
        std::thread([&] { keep_awake.hold(); }).join();
        std::thread([&] { keep_awake.release(); }).join();
        EXPECT_THAT(recorder.flags(), ElementsAreArray({held, released}));

        // Two threads racing through many holds and releases.
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    if ((i + t) % 3 == 0)
                        keep_awake.release();
                    else
                        keep_awake.hold();
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        keep_awake.release();
        ASSERT_FALSE(recorder.flags().empty());
        EXPECT_EQ(recorder.flags().back(), released) << "a request was left behind";
    }

    std::vector<std::uint32_t> flags = recorder.flags();
    std::vector<std::thread::id> threads = recorder.threads();
    ASSERT_FALSE(threads.empty());
    EXPECT_THAT(threads, Each(threads.front()));
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // Holds and releases strictly alternate: never two holds, never two releases in a row.
    for (std::size_t i = 0; i < flags.size(); ++i)
        EXPECT_EQ(flags[i], i % 2 == 0 ? held : released) << "call " << i;
}

TEST(OwnerThreadKeepAwake, ARequestHeldAtTheEndIsReleasedOnTheOwnerThread) {
    ExecutionStateRecorder recorder;
    {
        OwnerThreadKeepAwake keep_awake(recorder.function());
        std::thread([&] { keep_awake.hold(); }).join();
    }
    EXPECT_THAT(recorder.flags(), ElementsAreArray({held, released}));
    std::vector<std::thread::id> threads = recorder.threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
}

} // namespace
} // namespace velmora::testing
