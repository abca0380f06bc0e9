/*
 * Checks that turning a display off or on through X11 reports a readable error when no server
 * answers, and when the server lacks DPMS. The second test starts its own Xvfb server and is
 * skipped if that fails.
 */
#include "platform/linux/own_xvfb.h"
#include "platform/linux/x11_display.h"

#include <csignal>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora {
namespace {

using testing::OwnXvfb;

TEST(X11Display, AServerThatCannotBeReachedIsAnError) {
    X11Display display(std::string(":59999"));
    for (Status status : {display.turn_off(), display.turn_on()}) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "Cannot open the X display \":59999\"");
    }
}

TEST(X11Display, AServerWithoutDpmsIsAnErrorFromAnyThread) {
    OwnXvfb xvfb;
    if (!xvfb.name())
        GTEST_SKIP() << "Xvfb could not be started";
    X11Display display(xvfb.name());

    // Each thread writes only its own element and the vector never grows meanwhile, so no lock is
    // needed; joining first makes the results readable here.
    std::vector<Status> outcomes(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = i % 2 == 0 ? display.turn_off() : display.turn_on(); });
    for (auto& thread : threads)
        thread.join();

    for (const Status& status : outcomes) {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), "The X server does not support DPMS");
    }
}

} // namespace
} // namespace velmora
