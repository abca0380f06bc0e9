/*
 * Pins the text form of a settings record in both directions: what the writer puts out, and what
 * the reader accepts or refuses. Most tests take the shared record from stored_settings(), change
 * its JSON object or its raw text, and pass the result to parse_settings. A successful read is
 * compared as a whole record, so a field that goes astray shows even if the test does not mention
 * it. Each test builds its own records, so they can run in any order.
 */
#include "settings/app_settings.h"
#include "settings_test_support.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

using testing::edited_file_text;
using testing::stored_settings;

// The comparison is byte for byte, so it fixes key order, two-space indentation, every default and
// the missing final line break. A new field or a changed default has to be entered here at its
// place in the table.
TEST(SettingsFileText, DefaultsAreWrittenInTableOrderWithoutTrailingLineBreak) {
    // The raw string starts right after its opening parenthesis, so the first expected byte is the
    // brace, with no line break before it.
    const char* expected = R"({
  "notifications": true,
  "hotkeys": true,
  "application_startup": false,
  "save_timer_type": true,
  "run_minimized": false,
  "hide_on_close": true,
  "prevent_sleep": true,
  "hibernation_instead_of_sleep": false,
  "forced_shutdown": false,
  "remove_developer_icon": false,
  "decrease_volume_gradually": false,
  "volume_decrease_interval_min": 5,
  "volume_decrease_percentage": 2,
  "volume_decrease_min_level": 5,
  "always_on_top": false,
  "language": "ar",
  "theme": "system",
  "dry_run": false,
  "sync_with_task_scheduler": false,
  "restore_timer_on_startup": true,
  "last_timer_seconds": 3600,
  "last_action": "shutdown",
  "last_timer_mode": "countdown"
})";
    EXPECT_EQ(settings_file_text(AppSettings{}), expected);
}

// Both written forms, the indented file text and the compact one, must read back to an equal
// record.
TEST(SettingsFileText, EveryFieldSurvivesBothWrittenForms) {
    AppSettings settings = stored_settings();
    // The quote and the backslash need escaping in JSON, and the Arabic letters take several bytes
    // each in UTF-8.
    settings.language = "e\"n\\ عربي";
    // 2^32 - 1, the largest value the reader takes for this field.
    settings.volume_decrease_min_level = 4294967295U;
    // 2^64 - 1. A detour through a signed 64-bit integer or a double could not hold it exactly; as
    // a double it would round up to 2^64.
    settings.last_timer_seconds = 18446744073709551615ULL;

    auto from_file = parse_settings(settings_file_text(settings));
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(*from_file, settings);

    auto from_compact = parse_settings(to_compact_json(to_json(settings)));
    ASSERT_TRUE(from_compact) << from_compact.error();
    EXPECT_EQ(*from_compact, settings);
}

// The names are spelled out because a round trip alone would still pass if writer and reader
// changed a name together, while files already on disk would stop being readable.
TEST(SettingsFileText, EveryActionAndModeIsWrittenByItsName) {
    const std::pair<PowerAction, const char*> actions[] = {
        {PowerAction::shutdown, "shutdown"},
        {PowerAction::restart, "restart"},
        {PowerAction::sleep, "sleep"},
        {PowerAction::hibernate, "hibernate"},
        {PowerAction::lock, "lock"},
        {PowerAction::sign_out, "sign_out"},
        {PowerAction::turn_off_display, "turn_off_display"},
    };
    for (auto [action, name] : actions) {
        AppSettings settings;
        settings.last_action = action;
        EXPECT_EQ(to_json(settings)["last_action"], name);
        EXPECT_EQ(parse_settings(settings_file_text(settings))->last_action, action);
    }
    const std::pair<TimerMode, const char*> modes[] = {{TimerMode::countdown, "countdown"},
                                                       {TimerMode::specific_time, "specific_time"},
                                                       {TimerMode::idle, "idle"}};
    for (auto [mode, name] : modes) {
        AppSettings settings;
        settings.last_timer_mode = mode;
        EXPECT_EQ(to_json(settings)["last_timer_mode"], name);
        EXPECT_EQ(parse_settings(settings_file_text(settings))->last_timer_mode, mode);
    }
}

// The reader looks fields up by key, so neither their order nor extra keys may matter.
TEST(SettingsReader, AcceptsAnyKeyOrderSurroundingWhitespaceAndUnknownKeys) {
    Json reversed = Json::object();
    Json stored = to_json(stored_settings());
    // Walks the entries from last to first. The text only comes out reversed because Json keeps
    // keys in the order they were inserted.
    for (auto entry = stored.rbegin(); entry != stored.rend(); ++entry)
        reversed[entry.key()] = entry.value();
    reversed["window_width"] = 800;
    // The inner "notifications" has the wrong type. It must not be mistaken for the top-level
    // field of that name.
    reversed["extra"] = Json::parse(R"({"nested": [1, {"notifications": "not a boolean"}]})");

    // Space, tab, carriage return and line feed are the four whitespace characters JSON allows
    // around a value.
    auto read = parse_settings(" \t\r\n" + to_pretty_json(reversed) + "\r\n\t ");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, stored_settings());
}

// Absence of this key is tolerated, whereas a missing `theme` or `hotkeys` is refused in the test
// below.
TEST(SettingsReader, MissingRestoreTimerOnStartupMeansTrue) {
    AppSettings stored = stored_settings();
    // Guards the test itself: were the stored value already true, the result could not tell a
    // filled-in default from a kept value.
    ASSERT_FALSE(stored.restore_timer_on_startup);

    auto read = parse_settings(
        edited_file_text(stored, [](Json& object) { object.erase("restore_timer_on_startup"); }));
    ASSERT_TRUE(read) << read.error();
    AppSettings expected = stored;
    expected.restore_timer_on_startup = true;
    EXPECT_EQ(*read, expected);
}

// One bad field refuses the whole record. The exact message is compared, including the offending
// value as it appears in JSON, so text is quoted and numbers are not.
TEST(SettingsReader, RejectsTheWholeRecordNamingTheFault) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const std::string interval_error = "invalid value for `volume_decrease_interval_min`: expected a whole "
                                       "number from 0 to 4294967295, found ";
    // Replaces one value of an otherwise valid record, so the reported error can come from that
    // key alone.
    auto with = [](const char* key, Json value) {
        return edited_file_text(stored_settings(), [&](Json& object) { object[key] = value; });
    };
    // Removes several keys at once; the order in which they are listed has no effect on the text
    // produced.
    auto without = [](std::initializer_list<const char*> keys) {
        return edited_file_text(stored_settings(), [&](Json& object) {
            for (const char* key : keys)
                object.erase(key);
        });
    };
    // 4294967296 is 2^32, one past the range. With three keys missing, `hotkeys` is reported
    // because it comes first in the table, though it is listed last here. The duplicate row drops
    // the opening brace of a full record with substr(1) and puts a second `theme` in front; both
    // say "dark", and the repetition is still refused.
    const Case cases[] = {
        {"negative u32", with("volume_decrease_interval_min", -1), interval_error + "-1"},
        {"u32 overflow", with("volume_decrease_interval_min", 4294967296ULL), interval_error + "4294967296"},
        {"fraction", with("volume_decrease_interval_min", 1.5), interval_error + "1.5"},
        {"u32 as text", with("volume_decrease_interval_min", "5"), interval_error + "\"5\""},
        {"negative u64", with("last_timer_seconds", -5),
         "invalid value for `last_timer_seconds`: expected a whole number from 0 to 18446744073709551615, "
         "found -5"},
        {"boolean as text", with("notifications", "yes"),
         "invalid value for `notifications`: expected a boolean, found \"yes\""},
        {"boolean as number", with("dry_run", 1), "invalid value for `dry_run`: expected a boolean, found 1"},
        {"string as null", with("theme", nullptr),
         "invalid value for `theme`: expected a string, found null"},
        {"unknown action", with("last_action", "fly"),
         "invalid value for `last_action`: expected one of \"shutdown\", \"restart\", \"sleep\", "
         "\"hibernate\", "
         "\"lock\", \"sign_out\", \"turn_off_display\", found \"fly\""},
        {"action in another case", with("last_action", "Shutdown"),
         "invalid value for `last_action`: expected one of \"shutdown\", \"restart\", \"sleep\", "
         "\"hibernate\", "
         "\"lock\", \"sign_out\", \"turn_off_display\", found \"Shutdown\""},
        {"mode as number", with("last_timer_mode", 0),
         "invalid value for `last_timer_mode`: expected one of \"countdown\", \"specific_time\", \"idle\", "
         "found 0"},
        {"missing theme", without({"theme"}), "missing field `theme`"},
        {"first missing in table order", without({"theme", "last_timer_mode", "hotkeys"}),
         "missing field `hotkeys`"},
        {"bad value before missing key",
         edited_file_text(stored_settings(),
                          [](Json& object) {
                              // `hotkeys` stands before `language` in the table, yet the error
                              // names `language`: a wrong value anywhere is reported ahead of an
                              // absent field.
                              object.erase("hotkeys");
                              object["language"] = 7;
                          }),
         "invalid value for `language`: expected a string, found 7"},
        {"duplicate key", "{\"theme\": \"dark\"," + settings_file_text(stored_settings()).substr(1),
         "duplicate field `theme`"},
        {"array", "[]", "expected an object, found an array"},
        {"number", "42", "expected an object, found 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = parse_settings(c.text);
        // Stops here if the text was accepted, since there would be no error to compare.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

// Only the refusal is checked, not its wording.
TEST(SettingsReader, RejectsTextThatIsNotOneJsonObject) {
    std::string good = settings_file_text(stored_settings());
    std::string not_utf8 = good;
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is an ordinary parenthesis and not a
    // continuation byte. Both quotes are kept, so the encoding is the only thing wrong with the
    // text.
    not_utf8.replace(not_utf8.find("\"en\""), 4, "\"\xC3\x28\"");
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"only whitespace", " \n"},
        {"not JSON", "notifications = true"},
        {"trailing content", good + "x"},
        {"second object", good + "{}"},
        {"not UTF-8", not_utf8},
        {"truncated", good.substr(0, good.size() / 2)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(parse_settings(text));
    }
}

} // namespace
} // namespace velmora
