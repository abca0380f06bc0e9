/*
 * Pins down repair_utf8 with two tables of byte strings: well-formed text that must come back byte
 * for byte, and malformed text paired with the exact output expected. The valid rows sit on the
 * limits of each encoded length and the malformed rows lie just past them, so a range check that
 * is off by one fails on one side or the other. Each row is checked on its own with EXPECT_EQ, so
 * one failure does not hide later ones.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

using namespace std::string_literals;

// A macro, not a constant, so that it joins neighbouring string literals. Escapes are converted
// before literals are joined, so U_FFFD "A" stays three bytes followed by an A.
#define U_FFFD "\xEF\xBF\xBD"

TEST(RepairUtf8, ValidTextIsUnchanged) {
    // The s suffix on the NUL row keeps its full length of 10; built from a plain literal, the
    // string would end after "nul".
    const std::string texts[] = {
        "",
        "plain ASCII with\ttab and\nnewline",
        "nul\0inside"s,
        "\xC2\x80",                                                 // U+0080, smallest two-byte value
        "\xDF\xBF",                                                 // U+07FF
        "\xE0\xA0\x80",                                             // U+0800, smallest three-byte value
        "\xED\x9F\xBF",                                             // U+D7FF, just below the surrogates
        "\xEE\x80\x80",                                             // U+E000, just above them
        "\xEF\xBF\xBF",                                             // U+FFFF
        "\xF0\x90\x80\x80",                                         // U+10000, smallest four-byte value
        "\xF4\x8F\xBF\xBF",                                         // U+10FFFF, the largest value
        "caf\xC3\xA9 \xE2\x82\xAC",                                 // "café €"
        "\xD9\x81\xD9\x8A\xD9\x84\xD9\x85\xD9\x88\xD8\xB1\xD8\xA7", // Arabic product name
        "\xF0\x9F\x98\x80",                                         // an emoji
        U_FFFD, // a replacement character already present stays one
    };
    for (const auto& text : texts)
        EXPECT_EQ(repair_utf8(text), text) << text;
}

// A maximal subpart is the longest run that could still begin a valid sequence, or one byte if
// there is none. The byte that breaks a run is examined afresh: E2 82 41 gives one replacement and
// keeps the A, while E0 80 80 gives three, because 80 cannot follow E0.
TEST(RepairUtf8, EachMaximalSubpartBecomesOneReplacement) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string repaired;
    };
    // A hex escape takes in every hex digit after it, so "\xC3" and "A" must stay separate
    // literals. In the mixed row, F1 80 80, E1 80 and C2 are each cut short by the byte after
    // them, giving three replacements before the b.
    const Case cases[] = {
        {"lone continuation", "a\x80z", "a" U_FFFD "z"},
        {"two continuations", "\xBF\xBF", U_FFFD U_FFFD},
        {"bytes that never appear", "\xFE\xFF\xF5\xF8", U_FFFD U_FFFD U_FFFD U_FFFD},
        {"overlong two-byte (C0, C1 never lead)", "\xC0\x80\xC1\xBF", U_FFFD U_FFFD U_FFFD U_FFFD},
        {"overlong three-byte", "\xE0\x80\x80", U_FFFD U_FFFD U_FFFD},
        {"overlong three-byte, edge", "\xE0\x9F\xBF", U_FFFD U_FFFD U_FFFD},
        {"overlong four-byte", "\xF0\x80\x80\x80", U_FFFD U_FFFD U_FFFD U_FFFD},
        {"overlong four-byte, edge", "\xF0\x8F\xBF\xBF", U_FFFD U_FFFD U_FFFD U_FFFD},
        {"high surrogate", "\xED\xA0\x80", U_FFFD U_FFFD U_FFFD},
        {"low surrogate", "\xED\xBF\xBF", U_FFFD U_FFFD U_FFFD},
        {"surrogate pair encoded separately", "\xED\xA0\xBD\xED\xB8\x80",
         U_FFFD U_FFFD U_FFFD U_FFFD U_FFFD U_FFFD},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U_FFFD U_FFFD U_FFFD U_FFFD},
        {"lead F5 and above", "\xF5\x80\x80\x80", U_FFFD U_FFFD U_FFFD U_FFFD},
        {"two-byte cut by ASCII",
         "\xC3"
         "A",
         U_FFFD "A"},
        {"three-byte cut after two",
         "\xE2\x82"
         "A",
         U_FFFD "A"},
        {"four-byte cut after three",
         "\xF0\x9F\x98"
         "A",
         U_FFFD "A"},
        {"cut by another lead byte", "\xE2\xC3\xA9", U_FFFD "\xC3\xA9"},
        {"cut by a continuation out of range", "\xF0\x9F\xC0", U_FFFD U_FFFD},
        {"truncated at the end, two-byte", "ok\xC3", "ok" U_FFFD},
        {"truncated at the end, three-byte", "ok\xE2\x82", "ok" U_FFFD},
        {"truncated at the end, four-byte", "ok\xF0\x9F\x98", "ok" U_FFFD},
        {"surrogate lead alone at the end", "\xED", U_FFFD},
        {"too many continuations", "\xC3\xA9\xA9", "\xC3\xA9" U_FFFD},
        // The standard's own example of maximal subparts.
        {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" U_FFFD U_FFFD U_FFFD "b" U_FFFD "c" U_FFFD U_FFFD "d"},
    };
    // The label identifies the failing row, as malformed bytes may not print legibly.
    for (const auto& c : cases)
        EXPECT_EQ(repair_utf8(c.bytes), c.repaired) << c.what;
}

#undef U_FFFD

} // namespace
} // namespace velmora
