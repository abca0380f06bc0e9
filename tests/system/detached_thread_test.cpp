#include "system/detached_thread.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace velmora {
namespace {

TEST(StdThreadStarter, RunsTheWorkOnAnotherThreadWithoutBeingJoined) {
    StdThreadStarter threads;
    // The thread shares the promise, so it may still be returning from set_value when the test has ended.
    auto ran_on = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> ran = ran_on->get_future();
    ASSERT_TRUE(threads.start_detached([ran_on] { ran_on->set_value(std::this_thread::get_id()); }).ok());
    EXPECT_NE(ran.get(), std::this_thread::get_id());
}

} // namespace
} // namespace velmora
