/*
 * Checks how stored settings reach the page at startup and how a theme name becomes a colour.
 * page_startup_record yields a JSON record, and bridge_with_startup writes such a record into a
 * script source where k_startup_marker stands, or answers an error when it refuses the source. The
 * theme tests follow a separate path, from a name through resolve_page_theme to a PageTheme and
 * its background. The tests share no state and work on plain values.
 */
#include "settings/app_settings.h"
#include "shell/page_startup.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora::testing {
namespace {

TEST(PageStartupRecord, HoldsThePlatformAndTheWholeStoredRecordInItsFileOrder) {
    AppSettings settings;
    settings.language = "en";
    settings.theme = "dark";
    settings.run_minimized = true;
    const Json record = page_startup_record("linux", settings);
    EXPECT_EQ(to_compact_json(record),
              R"({"platform":"linux","settings":)" + to_compact_json(to_json(settings)) + "}");
}

TEST(BridgeWithStartup, PutsTheRecordInPlaceOfTheMarker) {
    const std::string source = "const startupRecord = " + std::string(k_startup_marker) + ";\nrest();";
    const auto script = bridge_with_startup(source, Json{{"platform", "linux"}});
    ASSERT_TRUE(script) << script.error();
    EXPECT_EQ(*script, "const startupRecord = {\"platform\":\"linux\"};\nrest();");
}

TEST(BridgeWithStartup, EscapesEveryCharacterThatCouldEndTheLiteralOrTheLine) {
    // A stored value is the user's text: quotes, a script end tag, the line and paragraph separators and
    // Arabic letters all arrive as escapes inside one JSON string.
    const std::string value = "\"</script>\u2028\u2029\nفيلمورا\\";
    const auto script = bridge_with_startup(k_startup_marker, Json{{"language", value}});
    ASSERT_TRUE(script) << script.error();
    EXPECT_EQ(*script,
              R"({"language":"\"</script>\u2028\u2029\n\u0641\u064a\u0644\u0645\u0648\u0631\u0627\\"})");
    // The cast matters where char is signed: the first UTF-8 byte of an Arabic letter, such as
    // 0xD9, would read as -39 and pass as below 0x80.
    for (const char c : *script)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "only ASCII reaches the script";
    EXPECT_EQ(parse_json_strict(*script)->at("language"), value) << "the page reads back the same text";
}

TEST(BridgeWithStartup, RefusesASourceWithoutExactlyOneMarker) {
    const std::string marker(k_startup_marker);
    // The first source has no marker and the second has two, so both sides of the exactly-one rule
    // are tried.
    for (const std::string& source : {std::string("window.velmora = {};"), marker + ";" + marker}) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(bridge_with_startup(source, Json::object()));
    }
}

TEST(PageTheme, FollowsThePagesRuleAndItsColours) {
    struct Case {
        const char* theme;
        bool system_prefers_dark;
        PageTheme resolved;
    };
    // The exact name "system" follows the desktop's preference. An unknown name, an empty one and
    // the capitalised "System" resolve to dark even on a light desktop.
    const Case cases[] = {
        {"light", false, PageTheme::light}, {"light", true, PageTheme::light},
        {"dark", false, PageTheme::dark},   {"system", false, PageTheme::light},
        {"system", true, PageTheme::dark},  {"sepia", false, PageTheme::dark},
        {"", false, PageTheme::dark},       {"System", false, PageTheme::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + (c.system_prefers_dark ? ", system dark" : ", system light"));
        EXPECT_EQ(resolve_page_theme(c.theme, c.system_prefers_dark), c.resolved);
    }
    EXPECT_EQ(page_background(PageTheme::light), (PageColour{0xee, 0xf2, 0xf8}));
    EXPECT_EQ(page_background(PageTheme::dark), (PageColour{0x20, 0x23, 0x2a}));
    EXPECT_EQ(page_theme_named("light"), PageTheme::light);
    EXPECT_EQ(page_theme_named("dark"), PageTheme::dark);
    // "system" names no finished theme, since it still needs the desktop's answer, and the match
    // is case-sensitive.
    EXPECT_EQ(page_theme_named("system"), std::nullopt);
    EXPECT_EQ(page_theme_named("Dark"), std::nullopt);
}

} // namespace
} // namespace velmora::testing
