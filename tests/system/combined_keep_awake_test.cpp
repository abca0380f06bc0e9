#include "system/combined_keep_awake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;

// Parts that write what they are asked to one log shared by all of them.
class SharedLog {
public:
    void add(std::string entry) {
        std::lock_guard guard(m_lock);
        m_entries.push_back(std::move(entry));
    }

    std::vector<std::string> entries() const {
        std::lock_guard guard(m_lock);
        return m_entries;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_entries;
};

class LoggingPart final : public KeepAwake {
public:
    LoggingPart(SharedLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void hold() override { m_log.add(m_name + ".hold"); }
    void release() override { m_log.add(m_name + ".release"); }

private:
    SharedLog& m_log;
    std::string m_name;
};

TEST(CombinedKeepAwake, HoldsEveryPartAndReleasesThemInReverseOrder) {
    SharedLog log;
    LoggingPart login(log, "login");
    LoggingPart desktop(log, "desktop");
    CombinedKeepAwake combined({&login, &desktop});
    combined.hold();
    combined.release();
    EXPECT_THAT(log.entries(), ElementsAre("login.hold", "desktop.hold", "desktop.release", "login.release"));
}

// Were a release to run between the parts of a hold on another thread, one part would stay held and the other
// released; the log would show the two calls interleaved.
TEST(CombinedKeepAwake, HoldsAndReleasesFromSeveralThreadsNeverInterleave) {
    SharedLog log;
    LoggingPart login(log, "login");
    LoggingPart desktop(log, "desktop");
    CombinedKeepAwake combined({&login, &desktop});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&combined, t] {
            for (int i = 0; i < 500; ++i) {
                if ((i + t) % 2 == 0)
                    combined.hold();
                else
                    combined.release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<std::string> entries = log.entries();
    ASSERT_EQ(entries.size(), 4u * 500u * 2u);
    for (std::size_t i = 0; i < entries.size(); i += 2) {
        const bool hold = entries[i] == "login.hold" && entries[i + 1] == "desktop.hold";
        const bool release = entries[i] == "desktop.release" && entries[i + 1] == "login.release";
        ASSERT_TRUE(hold || release) << "at " << i << ": " << entries[i] << ", " << entries[i + 1];
    }
}

} // namespace
} // namespace velmora::testing
