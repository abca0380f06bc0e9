#pragma once

// What every fuzz target shares: the input as text, a check that stops the run with a message when a
// property of the code does not hold, and a plain file write for inputs that the code reads from a file.

#include "core/local_time.h"
#include "fakes/fake_clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace velmora::fuzzing {

inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// A broken property is a fault like a crash: libFuzzer keeps the input that broke it.
inline void require(bool holds, const char* property) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// Plain write, no flush to disk: the file only has to be there for the reader that follows.
inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    require(!file.fail(), "the input file can be written");
}

// The moments and zones the targets read times against: a fixed zone three hours east of UTC, and New York
// in 2025 half an hour before the clocks go forward, half an hour after they go back, and in the last hour
// of that 25-hour day.
struct ClockSetting {
    Instant now;
    const TimeZone& zone;
};

inline const testing::FixedOffsetZone& east_zone() {
    static const testing::FixedOffsetZone zone{std::chrono::hours{3}};
    return zone;
}

inline const testing::TransitionZone& new_york_zone() {
    static const testing::TransitionZone zone = testing::new_york_2025_zone();
    return zone;
}

inline const ClockSetting (&clock_settings())[4] {
    static const ClockSetting settings[4] = {
        {testing::utc_instant(2025, 3, 1, 18, 59, 30), east_zone()},
        {testing::utc_instant(2025, 3, 9, 6, 30), new_york_zone()},
        {testing::utc_instant(2025, 11, 2, 6, 30, 0, 500'000'000), new_york_zone()},
        {testing::utc_instant(2025, 11, 3, 4, 30), new_york_zone()},
    };
    return settings;
}

} // namespace velmora::fuzzing
