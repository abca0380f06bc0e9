/*
 * Pins down how JSON text is read, checked and written, down to the wording of the errors.
 * parse_json_strict turns a whole text into a value or an error, and the tests probe what it must
 * refuse: repeated keys, too much nesting, malformed or badly encoded text. The read_ functions
 * take a typed value out of a parsed or hand-built Json without converting between types, and the
 * to_ functions write a value back as compact or indented text. Larger tables stream the input
 * into the failure message, so a failing row can be told from its neighbours.
 */
#include "core/json.h"
#include "core/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

using namespace std::string_literals;

TEST(JsonStrict, AcceptsOneValueWithSurroundingWhitespace) {
    auto parsed = parse_json_strict(" \t\r\n{\"a\": [1, {\"b\": null}], \"c\": \"\xC3\xA9\"}\n ");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(to_compact_json(*parsed), "{\"a\":[1,{\"b\":null}],\"c\":\"\xC3\xA9\"}");
}

TEST(JsonStrict, AcceptsAnEscapedNul) {
    auto parsed = parse_json_strict(R"("a\u0000b")");
    ASSERT_TRUE(parsed) << parsed.error();
    // The s suffix keeps all three characters; a plain literal would end at the NUL and compare as
    // "a".
    EXPECT_EQ(parsed->get<std::string>(), "a\0b"s);
}

// Keys are kept in document order, which the writers rely on for records read back from files.
TEST(JsonStrict, KeepsKeyOrder) {
    auto parsed = parse_json_strict(R"({"z":1,"a":2,"m":3})");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(to_compact_json(*parsed), R"({"z":1,"a":2,"m":3})");
}

TEST(JsonStrict, DuplicateKeysAreRejectedAtEveryDepth) {
    struct Case {
        std::string text;
        const char* error; // nullptr: accepted
    };
    // Keys clash only within one object. The accepted rows reuse a key in a parent and its child,
    // in sibling objects and in array elements, so a check that kept one set of keys for the whole
    // text would fail them.
    const Case cases[] = {
        {R"({"a":1,"a":2})", "duplicate field `a`"},
        {R"({"x":{"a":1,"b":2,"a":3}})", "duplicate field `a`"},
        {R"([{"a":1},{"k":[{"a":1,"a":1}]}])", "duplicate field `a`"},
        {R"({"a":{"b":1},"a":2})", "duplicate field `a`"},
        // The same key after escapes are decoded.
        {R"({"a":1,"\u0061":2})", "duplicate field `a`"},
        {R"({"a":{"a":1}})", nullptr},
        {R"([{"a":1},{"a":2}])", nullptr},
        {R"({"a":{"b":1},"b":2})", nullptr},
        {R"({"x":{"a":1},"y":{"a":1}})", nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json_strict(c.text);
        if (c.error) {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), c.error) << c.text;
        } else {
            // The streamed part runs only when the expectation fails, so error() is not called on
            // a successful parse.
            EXPECT_TRUE(parsed) << c.text << ": " << parsed.error();
        }
    }
}

TEST(JsonStrict, NestingIsBoundedSoThatNoWalkOfAValueCanExhaustTheStack) {
    const auto nested = [](std::size_t depth, char open, char close, std::string_view inner) {
        return std::string(depth, open) + std::string(inner) + std::string(depth, close);
    };
    // The innermost 1 adds no level, so this text sits exactly at the limit and must still be
    // accepted.
    EXPECT_TRUE(parse_json_strict(nested(k_max_json_depth, '[', ']', "1")));
    // Only the opening half is built here, because the texts below put different contents inside
    // it before closing it.
    std::string objects;
    for (std::size_t i = 0; i < k_max_json_depth; ++i)
        objects += R"({"a":)";
    EXPECT_TRUE(parse_json_strict(objects + "1" + std::string(k_max_json_depth, '}')));
    // The first two texts are well formed and one level too deep, so depth is the only reason to
    // refuse them. The last is never closed, yet must give the same error, which shows that the
    // depth check acts before the end of the text is reached.
    for (const std::string& text : {nested(k_max_json_depth + 1, '[', ']', ""),
                                    objects + R"({"a":1})" + std::string(k_max_json_depth, '}'),
                                    // A message from a hostile page: far deeper, and never closed.
                                    R"({"invoke":"get_settings","args":)" + std::string(200000, '[')}) {
        auto parsed = parse_json_strict(text);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), "nested deeper than 64 levels");
    }
}

TEST(JsonStrict, RejectsMalformedText) {
    // The elements are std::string rather than const char* because several texts hold a NUL byte,
    // and the bytes after it must reach the parser.
    const std::string texts[] = {
        "",
        "   ",
        "{} {}",
        "1 2",
        "{}x",
        "[]]",
        "{\"a\":1},",
        "{}\0"s, // a NUL byte does not end the text
        "{}\0{}"s,
        "1\0junk"s,
        "/* note */ 1",
        "{\"a\":1,}",
        "[1,]",
        "'a'",
        "\"\xFF\"",         // not a UTF-8 byte
        "\"\xC3\x28\"",     // lead byte without its continuation
        "\"\xC0\xAF\"",     // overlong form
        "\"\xED\xA0\x80\"", // encoded surrogate
        "\"\xE2\x82\"",     // truncated sequence
        "{\"\xFF\":1}",     // in a key
        R"("\ud800")",      // escaped lone surrogate
        "\"a\0b\""s,        // raw control character in a string
        "\xEF\xBB\xBF{}",   // a byte-order mark is not whitespace
    };
    for (const auto& text : texts) {
        auto parsed = parse_json_strict(text);
        ASSERT_FALSE(parsed) << '"' << text << '"';
        // The reason quotes what the parser last read; it is shown to people and sent to the page as text,
        // so it is valid UTF-8 whatever the input held.
        EXPECT_EQ(repair_utf8(parsed.error()), parsed.error()) << '"' << text << '"';
    }
}

TEST(JsonReaders, UnsignedNumbers) {
    struct Case {
        const char* json;
        bool u32_ok;
        bool u64_ok;
        std::uint64_t value;
    };
    // The first rows step over the largest 32-bit and 64-bit values by one. 5.0 and 1e3 are whole
    // in value but written as floating-point numbers, so both readers refuse them. The value
    // column is not read for rows that neither reader accepts.
    const Case cases[] = {
        {"0", true, true, 0},
        {"4294967295", true, true, 4'294'967'295},
        {"4294967296", false, true, 4'294'967'296},
        {"18446744073709551615", false, true, UINT64_MAX},
        {"18446744073709551616", false, false, 0},
        {"90.5", false, false, 0},
        {"5.0", false, false, 0},
        {"1e3", false, false, 0},
        {"-5", false, false, 0},
        {"\"5\"", false, false, 0},
        {"true", false, false, 0},
        {"null", false, false, 0},
        {"[5]", false, false, 0},
        {"{}", false, false, 0},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json_strict(c.json);
        // Each text is valid JSON, even the number one past the 64-bit range, so the refusals
        // below come from the readers and not from the parser.
        ASSERT_TRUE(parsed) << c.json;
        auto u32 = read_u32(*parsed);
        auto u64 = read_u64(*parsed);
        // ASSERT rather than EXPECT, since the dereferences below need a result that holds a
        // value.
        ASSERT_EQ(u32.ok(), c.u32_ok) << c.json;
        ASSERT_EQ(u64.ok(), c.u64_ok) << c.json;
        if (c.u32_ok) {
            EXPECT_EQ(*u32, c.value) << c.json;
        }
        if (c.u64_ok) {
            EXPECT_EQ(*u64, c.value) << c.json;
        }
    }
}

TEST(JsonReaders, ReasonTexts) {
    // Generic so that it takes the result of each reader. An unexpected success becomes "accepted"
    // and shows up as a plain text mismatch.
    auto reason = [](auto result) { return result.ok() ? std::string("accepted") : result.error(); };
    // Numbers, strings and null are quoted as JSON text, so the string "5" keeps its quotes and
    // differs from the number 5, while arrays and objects are named only by kind.
    EXPECT_EQ(reason(read_u32(Json(90.5))), "expected a whole number from 0 to 4294967295, found 90.5");
    EXPECT_EQ(reason(read_u32(Json(4'294'967'296ULL))),
              "expected a whole number from 0 to 4294967295, found 4294967296");
    EXPECT_EQ(reason(read_u64(Json(-5))), "expected a whole number from 0 to 18446744073709551615, found -5");
    EXPECT_EQ(reason(read_u64(Json("5"))),
              "expected a whole number from 0 to 18446744073709551615, found \"5\"");
    EXPECT_EQ(reason(read_u64(Json::object())),
              "expected a whole number from 0 to 18446744073709551615, found an object");
    EXPECT_EQ(reason(read_bool(Json(1))), "expected a boolean, found 1");
    EXPECT_EQ(reason(read_string(Json::array())), "expected a string, found an array");
    EXPECT_EQ(reason(read_string(Json(nullptr))), "expected a string, found null");
}

TEST(JsonReaders, BoolAndString) {
    EXPECT_EQ(*read_bool(Json(true)), true);
    EXPECT_EQ(*read_bool(Json(false)), false);
    // This Json holds the four-letter string, not parsed text, and a string is not converted to a
    // boolean.
    EXPECT_FALSE(read_bool(Json("true")));
    EXPECT_EQ(*read_string(Json("")), "");
    EXPECT_EQ(*read_string(Json("x y")), "x y");
    EXPECT_FALSE(read_string(Json(5)));
}

TEST(JsonWriters, PrettyFormOfFiles) {
    Json record = Json::object();
    record["name"] = "Velmora";
    record["list"] = Json::array({1, 2});
    record["empty_list"] = Json::array();
    record["empty_object"] = Json::object();
    record["nested"] = Json::object({{"b", true}});
    record["missing"] = nullptr;
    // Members keep the order of assignment, empty containers stay on one line, a null member is
    // written rather than left out, and no newline follows the last brace.
    EXPECT_EQ(to_pretty_json(record), "{\n"
                                      "  \"name\": \"Velmora\",\n"
                                      "  \"list\": [\n"
                                      "    1,\n"
                                      "    2\n"
                                      "  ],\n"
                                      "  \"empty_list\": [],\n"
                                      "  \"empty_object\": {},\n"
                                      "  \"nested\": {\n"
                                      "    \"b\": true\n"
                                      "  },\n"
                                      "  \"missing\": null\n"
                                      "}");
    EXPECT_EQ(to_pretty_json(Json::array()), "[]");
}

TEST(JsonWriters, CompactFormAndNonAsciiText) {
    Json record = Json::object();
    record["b"] = 1;
    record["a"] = nullptr;
    record["text"] = "\xD9\x81\xD9\x8A";
    EXPECT_EQ(to_compact_json(record), "{\"b\":1,\"a\":null,\"text\":\"\xD9\x81\xD9\x8A\"}");
}

TEST(JsonWriters, InvalidUtf8IsReplacedNotThrown) {
    // The literal is split because a hex escape takes in every hex digit after it, so "\xFFb"
    // would be read as one escape.
    Json value = std::string("a\xFF"
                             "b");
    // The bytes EF BF BD are U+FFFD, the replacement character. Only the bad byte is replaced; the
    // letters around it survive.
    EXPECT_EQ(to_compact_json(value), "\"a\xEF\xBF\xBD"
                                      "b\"");
    EXPECT_EQ(to_pretty_json(Json::array({value})), "[\n  \"a\xEF\xBF\xBD"
                                                    "b\"\n]");
}

} // namespace
} // namespace velmora
