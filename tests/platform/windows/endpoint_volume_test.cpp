// The Core Audio endpoint volume as this system offers it. Wine has an endpoint only where one of its audio
// drivers finds an output (a PulseAudio server, an ALSA device), and its endpoint volume reads 100 and
// refuses changes; Windows has one wherever an output device is enabled. So each test accepts a present
// endpoint or none, and checks what must hold in either case. On Windows the round trip moves the real volume
// by ten points for a moment, never above where it was plus ten, and puts it back.

#include "platform/windows/endpoint_volume.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmora::testing {
namespace {

// Core Audio's scalar is a float, and most percent values have no exact float: reading must round, or a level
// set as 53 reads back as 52 and a step can lose a point.
TEST(EndpointVolumeLevels, EveryPercentSurvivesTheTripThroughCoreAudiosScalar) {
    for (std::uint32_t percent = 0; percent <= 100; ++percent)
        EXPECT_EQ(percent_from_scalar(scalar_from_percent(percent)), percent);
}

TEST(EndpointVolumeLevels, LevelsRoundToTheNearestPercentAndValuesOutsideTheRangeToTheNearestEnd) {
    struct Case {
        float scalar;
        std::uint32_t percent;
    };
    const Case cases[] = {
        {0.0f, 0},    {1.0f, 100},   {0.53f, 53}, {0.004f, 0}, {0.006f, 1},
        {0.994f, 99}, {0.996f, 100}, {-0.5f, 0},  {1.5f, 100}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalar);
        EXPECT_EQ(percent_from_scalar(c.scalar), c.percent);
    }
    EXPECT_EQ(scalar_from_percent(100), 1.0f);
    EXPECT_EQ(scalar_from_percent(101), 1.0f);
    EXPECT_EQ(scalar_from_percent(4000000000u), 1.0f);
    EXPECT_EQ(scalar_from_percent(0), 0.0f);
}

std::string describe(const Result<std::uint32_t>& level) {
    return level ? std::to_string(*level) + " %" : "error \"" + level.error() + "\"";
}

std::string describe(const Status& status) {
    return status ? std::string("done") : "error \"" + status.error() + "\"";
}

// Puts the level back at the end of the test, however it ends, once a change has gone through.
class LevelRestorer {
public:
    LevelRestorer(EndpointVolume& volume, std::uint32_t level) : m_volume(volume), m_level(level) {}
    LevelRestorer(const LevelRestorer&) = delete;
    LevelRestorer& operator=(const LevelRestorer&) = delete;
    ~LevelRestorer() {
        if (m_armed)
            static_cast<void>(m_volume.set_level(m_level));
    }
    void arm() { m_armed = true; }

private:
    EndpointVolume& m_volume;
    std::uint32_t m_level;
    bool m_armed = false;
};

TEST(EndpointVolume, ReadsAndSetsTheDefaultOutputOrSaysWhyNot) {
    EndpointVolume volume;
    const Result<std::uint32_t> before = volume.read_level();
    std::cout << "default output's level: " << describe(before) << '\n';
    if (!before) {
        EXPECT_FALSE(before.error().empty());
        // A missing output is found before the level is touched, so a change fails for the same reason.
        const Status set = volume.set_level(50);
        std::cout << "setting 50 %: " << describe(set) << '\n';
        ASSERT_FALSE(set);
        EXPECT_EQ(set.error(), before.error());
        return;
    }
    ASSERT_LE(*before, 100u);

    const std::uint32_t other = *before >= 10 ? *before - 10 : *before + 10;
    LevelRestorer restorer(volume, *before);
    const Status set = volume.set_level(other);
    std::cout << "setting " << other << " %: " << describe(set) << '\n';
    if (!set) {
        // An endpoint that refuses changes (Wine's) still says why, and its level stays where it was.
        EXPECT_FALSE(set.error().empty());
        const Result<std::uint32_t> after = volume.read_level();
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(*after, *before);
        return;
    }
    restorer.arm();
    const Result<std::uint32_t> changed = volume.read_level();
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(*changed, other);

    ASSERT_TRUE(volume.set_level(*before));
    const Result<std::uint32_t> restored = volume.read_level();
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, *before);
}

// The worker and the command thread call at the same time; each call sets up COM for itself, so every call
// gives the same answer as one made alone. The sets write back the level that was read, so the volume stays
// where it was.
TEST(EndpointVolume, CallsFromSeveralThreadsAtOnceAgreeWithOneCallAlone) {
    EndpointVolume volume;
    const Result<std::uint32_t> alone = volume.read_level();
    const std::uint32_t level = alone ? *alone : 50;
    const Status set_alone = volume.set_level(level);

    struct Answers {
        std::vector<Result<std::uint32_t>> reads;
        std::vector<Status> sets;
    };
    constexpr int thread_count = 4;
    constexpr int rounds = 25;
    std::vector<Answers> answers(thread_count);
    {
        std::vector<std::jthread> threads;
        for (Answers& mine : answers) {
            threads.emplace_back([&volume, &mine, level] {
                for (int round = 0; round < rounds; ++round) {
                    mine.reads.push_back(volume.read_level());
                    mine.sets.push_back(volume.set_level(level));
                }
            });
        }
    }

    for (const Answers& mine : answers) {
        ASSERT_EQ(mine.reads.size(), std::size_t{rounds});
        for (const Result<std::uint32_t>& read : mine.reads) {
            ASSERT_EQ(read.ok(), alone.ok())
                << describe(read) << " where one call alone gave " << describe(alone);
            if (read) {
                EXPECT_EQ(*read, *alone);
            } else {
                EXPECT_EQ(read.error(), alone.error());
            }
        }
        for (const Status& set : mine.sets) {
            ASSERT_EQ(set.ok(), set_alone.ok())
                << describe(set) << " where one call alone gave " << describe(set_alone);
            if (!set) {
                EXPECT_EQ(set.error(), set_alone.error());
            }
        }
    }
}

// A call joins COM for its own duration only. The caller's COM state afterwards is read from what a further
// CoInitializeEx for the multithreaded apartment answers: S_OK where the thread had none, S_FALSE where it is
// in that apartment, RPC_E_CHANGED_MODE where it is in a single-threaded one. A call that kept its count,
// gave back one it never took or ended the caller's single-threaded apartment changes that answer.
TEST(EndpointVolume, LeavesTheCallingThreadsComAsItFoundIt) {
    const Result<std::uint32_t> reference = EndpointVolume().read_level();
    struct Case {
        const char* thread;
        bool initialise;
        DWORD apartment;
        HRESULT answer_after;
    };
    const Case cases[] = {
        {"without COM", false, 0, S_OK},
        {"in the multithreaded apartment", true, COINIT_MULTITHREADED, S_FALSE},
        {"in a single-threaded apartment", true, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread);
        HRESULT own = S_OK;
        HRESULT answer = E_FAIL;
        Result<std::uint32_t> read = make_error("not called");
        Status set = make_error("not called");
        std::thread([&] {
            if (c.initialise)
                own = CoInitializeEx(nullptr, c.apartment);
            EndpointVolume volume;
            read = volume.read_level();
            set = volume.set_level(read ? *read : 50);
            answer = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (answer == S_OK || answer == S_FALSE)
                CoUninitialize();
            if (c.initialise && (own == S_OK || own == S_FALSE))
                CoUninitialize();
        }).join();
        ASSERT_EQ(own, S_OK);
        EXPECT_EQ(answer, c.answer_after);
        // The thread's own apartment serves the call as well as one the adapter joins itself.
        ASSERT_EQ(read.ok(), reference.ok())
            << describe(read) << " where a plain thread got " << describe(reference);
        if (!read) {
            EXPECT_EQ(read.error(), reference.error());
        }
    }
}

} // namespace
} // namespace velmora::testing
