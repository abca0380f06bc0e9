/*
 * Pins down the JSON form of a saved timer and the handling of the file that holds it. The text
 * tests turn an ActiveSchedule into text and back in memory, and refuse input that strays from the
 * form. The file tests work in a FakeDataLocation folder: what save writes must equal the text
 * function's result byte for byte, and read must give the same schedule back. A missing or
 * malformed file reads as nothing, while a save that cannot reach its folder reports an error.
 */
#include "core/atomic_file.h"
#include "fakes/fake_data_location.h"
#include "fakes/system_error_texts.h"
#include "fakes/temp_dir.h"
#include "timer/active_schedule.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::FakeDataLocation;
using testing::TempDir;

// Gives all seven keys a non-null value, so a field that is dropped, swapped or written as null
// shows up in the comparisons. The default-constructed countdown used beside it covers the null
// side.
ActiveSchedule daily_schedule() {
    ActiveSchedule schedule;
    schedule.mode = TimerMode::specific_time;
    schedule.action = PowerAction::sign_out;
    schedule.target_time_str = "22:30";
    schedule.target_timestamp = "2025-03-02T22:30:00+03:00";
    schedule.initial_seconds = 86'400;
    schedule.is_daily = true;
    schedule.created_at = "2025-03-01T22:30:00.250+03:00";
    return schedule;
}

TEST(ActiveScheduleText, PrettyFormWithKeysInOrder) {
    // The comparison is byte for byte: two-space indent, this key order and no newline after the
    // closing brace. A change to any of these fails here even if the JSON still means the same.
    EXPECT_EQ(active_schedule_file_text(daily_schedule()),
              "{\n"
              "  \"mode\": \"specific_time\",\n"
              "  \"action\": \"sign_out\",\n"
              "  \"target_time_str\": \"22:30\",\n"
              "  \"target_timestamp\": \"2025-03-02T22:30:00+03:00\",\n"
              "  \"initial_seconds\": 86400,\n"
              "  \"is_daily\": true,\n"
              "  \"created_at\": \"2025-03-01T22:30:00.250+03:00\"\n"
              "}");

    // Optionals without a value are written as null, not left out. The seconds are 2^64 - 1, the
    // largest std::uint64_t; a detour through double, exact only up to 2^53, would change the
    // digits.
    ActiveSchedule countdown;
    countdown.initial_seconds = 18'446'744'073'709'551'615u;
    EXPECT_EQ(active_schedule_file_text(countdown), "{\n"
                                                    "  \"mode\": \"countdown\",\n"
                                                    "  \"action\": \"shutdown\",\n"
                                                    "  \"target_time_str\": null,\n"
                                                    "  \"target_timestamp\": null,\n"
                                                    "  \"initial_seconds\": 18446744073709551615,\n"
                                                    "  \"is_daily\": false,\n"
                                                    "  \"created_at\": null\n"
                                                    "}");

    // A text a user typed is escaped, never able to end its string.
    ActiveSchedule odd = daily_schedule();
    // The value holds a real quote, backslash and newline. The raw string in the check spells
    // their two-character escapes, so the newline must come out as a backslash and an n.
    odd.target_time_str = "a\"b\\c\n";
    EXPECT_NE(active_schedule_file_text(odd).find(R"("target_time_str": "a\"b\\c\n",)"), std::string::npos);
}

TEST(ActiveScheduleText, ReadsWhatItWritesAndAcceptsAnyKeyOrder) {
    Result<ActiveSchedule> round_trip = parse_active_schedule(active_schedule_file_text(daily_schedule()));
    ASSERT_TRUE(round_trip) << round_trip.error();
    EXPECT_EQ(*round_trip, daily_schedule());

    // Only the three required keys, in another order, with unknown keys of any type skipped.
    Result<ActiveSchedule> minimal = parse_active_schedule(
        R"( {"initial_seconds": 600, "extra": {"nested": [1, 2]}, "action": "lock", "mode": "countdown",
             "target_timestamp": null, "other": null} )");
    ASSERT_TRUE(minimal) << minimal.error();
    // Keys that are absent or null leave their fields as a default-constructed schedule has them,
    // so only action and seconds are set here; countdown is already the default mode.
    ActiveSchedule expected;
    expected.action = PowerAction::lock;
    expected.initial_seconds = 600;
    EXPECT_EQ(*minimal, expected);

    // The mode "idle" is a TimerMode name: it reads, and the restore decides that it restores nothing.
    Result<ActiveSchedule> idle =
        parse_active_schedule(R"({"mode":"idle","action":"sleep","initial_seconds":5})");
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->mode, TimerMode::idle);
}

TEST(ActiveScheduleText, RejectsAnythingOutsideTheForm) {
    // Most cases change one thing in a text that otherwise reads, so a failure points at that
    // rule. 18446744073709551616 is 2^64, one past the largest std::uint64_t. The non-UTF-8 case
    // uses an ordinary literal because a raw string would keep \xff as four plain characters
    // instead of one invalid byte.
    const std::vector<std::pair<const char*, std::string>> cases{
        {"missing mode", R"({"action":"lock","initial_seconds":5})"},
        {"missing action", R"({"mode":"countdown","initial_seconds":5})"},
        {"missing initial_seconds", R"({"mode":"countdown","action":"lock"})"},
        {"unknown mode", R"({"mode":"daily","action":"lock","initial_seconds":5})"},
        {"mode in capitals", R"({"mode":"Countdown","action":"lock","initial_seconds":5})"},
        {"unknown action", R"({"mode":"countdown","action":"explode","initial_seconds":5})"},
        {"variant name as action", R"({"mode":"countdown","action":"Shutdown","initial_seconds":5})"},
        {"negative seconds", R"({"mode":"countdown","action":"lock","initial_seconds":-1})"},
        {"fractional seconds", R"({"mode":"countdown","action":"lock","initial_seconds":1.5})"},
        {"seconds as text", R"({"mode":"countdown","action":"lock","initial_seconds":"5"})"},
        {"seconds beyond 64 bits",
         R"({"mode":"countdown","action":"lock","initial_seconds":18446744073709551616})"},
        {"null seconds", R"({"mode":"countdown","action":"lock","initial_seconds":null})"},
        {"null is_daily", R"({"mode":"countdown","action":"lock","initial_seconds":5,"is_daily":null})"},
        {"is_daily as text", R"({"mode":"countdown","action":"lock","initial_seconds":5,"is_daily":"true"})"},
        {"number as time text",
         R"({"mode":"countdown","action":"lock","initial_seconds":5,"target_time_str":5})"},
        {"object as timestamp",
         R"({"mode":"countdown","action":"lock","initial_seconds":5,"target_timestamp":{}})"},
        {"bool as created_at",
         R"({"mode":"countdown","action":"lock","initial_seconds":5,"created_at":false})"},
        {"duplicated key", R"({"mode":"countdown","mode":"countdown","action":"lock","initial_seconds":5})"},
        {"trailing content", R"({"mode":"countdown","action":"lock","initial_seconds":5} {})"},
        {"array", R"([{"mode":"countdown","action":"lock","initial_seconds":5}])"},
        {"not UTF-8", "{\"mode\":\"countdown\",\"action\":\"lock\",\"initial_seconds\":5,\"x\":\"\xff\"}"},
        {"empty", ""},
        {"truncated", R"({"mode":"countdown","action":"lock","initial_sec)"},
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE(parse_active_schedule(text)) << name;
}

class ActiveScheduleFileTest : public ::testing::Test {
protected:
    FakeDataLocation data;
    // Declared after data because it is constructed from it, and members are initialised in
    // declaration order.
    ActiveScheduleFile file{data};
};

TEST_F(ActiveScheduleFileTest, SaveWritesTheExactTextAndReadGivesItBack) {
    EXPECT_FALSE(file.read());
    ASSERT_TRUE(file.save(daily_schedule()));
    EXPECT_EQ(file.path(), data.dir() / "active_schedule.json");
    EXPECT_EQ(read_whole_file(file.path()), active_schedule_file_text(daily_schedule()));
    EXPECT_EQ(file.read(), daily_schedule());

    // A second save replaces the content and leaves no temporary file behind.
    ActiveSchedule countdown;
    countdown.initial_seconds = 600;
    ASSERT_TRUE(file.save(countdown));
    EXPECT_EQ(file.read(), countdown);
    // Counts the folder's entries: 1 means only active_schedule.json is there, and a leftover
    // temporary file would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.dir()), {}), 1);

    file.remove();
    EXPECT_FALSE(std::filesystem::exists(file.path()));
    file.remove(); // a missing file is no error
}

TEST_F(ActiveScheduleFileTest, BadFileReadsAsNothingAndStaysOnDisk) {
    const std::string broken = R"({"mode":"countdown","action":"lock"})";
    std::ofstream(data.app_data_dir() / "active_schedule.json", std::ios::binary) << broken;
    EXPECT_FALSE(file.read());
    EXPECT_EQ(read_whole_file(file.path()), broken);
}

TEST(ActiveScheduleFileErrors, SaveIntoAnUnusableFolderFailsWithTheSystemText) {
    TempDir temp;
    // A regular file stands where the parent folder should be, so the folder below it cannot be
    // created, whatever rights the test runs with.
    const auto blocker = temp.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    FakeDataLocation data(blocker / "velmora");
    ActiveScheduleFile file(data);
    Status saved = file.save(daily_schedule());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), testing::folder_is_a_file_error());
    // Neither read nor remove may throw on such a path; an exception would fail the test.
    EXPECT_FALSE(file.read());
    file.remove();
}

} // namespace
} // namespace velmora
