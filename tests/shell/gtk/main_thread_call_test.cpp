#include "shell/gtk/main_thread_call.h"

#include <atomic>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace velmora::testing {
namespace {

// The test's own thread is the main thread; its default main context stands in for the GTK loop.
class MainThreadCallsTest : public ::testing::Test {
protected:
    ~MainThreadCallsTest() override {
        // Work left queued by a test must not run in the next one.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // Runs the loop until another thread has set `finished` (and woken the context).
    static void run_loop_until(const std::atomic<bool>& finished) {
        while (!finished)
            g_main_context_iteration(nullptr, TRUE);
    }

    // Returns once a caller on another thread has queued its work.
    static void wait_for_queued_work() {
        while (!g_main_context_pending(nullptr))
            std::this_thread::yield();
    }

    MainThread m_main_thread;
    MainThreadCalls m_calls{m_main_thread, "gone"};
};

TEST_F(MainThreadCallsTest, OnTheMainThreadTheOperationRunsAtOnce) {
    const Result<int> answer = m_calls.run([]() -> Result<int> { return 7; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 7);
    EXPECT_FALSE(g_main_context_pending(nullptr)) << "nothing is queued for the loop";
}

TEST_F(MainThreadCallsTest, FromAnotherThreadTheOperationRunsOnTheMainThreadWhileTheCallerWaits) {
    std::thread::id ran_on;
    std::optional<Result<std::string>> answer;
    std::atomic<bool> finished = false;
    std::thread caller([&] {
        answer.emplace(m_calls.run([&ran_on]() -> Result<std::string> {
            ran_on = std::this_thread::get_id();
            return make_error("refused");
        }));
        finished = true;
        g_main_context_wakeup(nullptr);
    });
    run_loop_until(finished);
    caller.join();

    EXPECT_EQ(ran_on, std::this_thread::get_id());
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "refused") << "the operation's own error comes back";
}

TEST_F(MainThreadCallsTest, ClosingAnswersAWaitingCallerWithoutRunningItsOperation) {
    bool ran = false;
    std::optional<Status> answer;
    std::thread caller([&] {
        answer.emplace(m_calls.run([&ran] {
            ran = true;
            return Status::success();
        }));
    });
    wait_for_queued_work();
    m_calls.close();
    caller.join();
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "gone");

    // The queued work still reaches the loop; by then the caller's locals are gone, so it must not run.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(ran);
}

TEST_F(MainThreadCallsTest, OnceClosedEveryCallAnswersAtOnceWithoutTheLoop) {
    const MainThreadCalls copy = m_calls;
    m_calls.close();

    bool ran = false;
    const auto operation = [&ran] {
        ran = true;
        return Status::success();
    };
    const Status on_main_thread = copy.run(operation);
    EXPECT_EQ(on_main_thread.error(), "gone");

    // Nobody runs the loop here: a call that queued its work would never return.
    std::optional<Status> elsewhere;
    std::thread caller([&] { elsewhere.emplace(copy.run(operation)); });
    caller.join();
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_EQ(elsewhere->error(), "gone");
    EXPECT_FALSE(ran);
}

TEST_F(MainThreadCallsTest, AnOperationThatClosesTheCallsStillDeliversItsOwnOutcome) {
    // As when a window operation destroys the window it acts on.
    std::optional<Result<int>> answer;
    std::atomic<bool> finished = false;
    std::thread caller([&] {
        answer.emplace(m_calls.run([this]() -> Result<int> {
            m_calls.close();
            return 3;
        }));
        finished = true;
        g_main_context_wakeup(nullptr);
    });
    run_loop_until(finished);
    caller.join();

    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(*answer);
    EXPECT_EQ(**answer, 3);
    EXPECT_FALSE(m_calls.run([] { return Status::success(); }));
}

} // namespace
} // namespace velmora::testing
