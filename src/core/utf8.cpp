#include "core/utf8.h"

#include <cstddef>

namespace velmora {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct ByteRange {
    unsigned char low;
    unsigned char high;

    bool contains(unsigned char byte) const { return byte >= low && byte <= high; }
};

constexpr ByteRange continuation{0x80, 0xBF};

// The ranges the bytes after a lead byte must fall in (the table of well-formed byte sequences). The narrow
// second-byte ranges after E0, ED, F0 and F4 are what exclude overlong forms, surrogates and values above
// U+10FFFF, so a sequence is cut at the first byte that leaves every valid continuation behind.
struct SequenceShape {
    std::size_t length = 0; // 0: the byte can never start a sequence
    ByteRange second{};
};

SequenceShape shape_of(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, continuation};
    if (lead == 0xE0)
        return {3, {0xA0, 0xBF}};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return {3, continuation};
    if (lead == 0xED)
        return {3, {0x80, 0x9F}};
    if (lead == 0xF0)
        return {4, {0x90, 0xBF}};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, continuation};
    if (lead == 0xF4)
        return {4, {0x80, 0x8F}};
    return {};
}

} // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string repaired;
    repaired.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            repaired += bytes[at++];
            continue;
        }
        const SequenceShape shape = shape_of(lead);
        if (shape.length == 0) {
            repaired += replacement_character;
            ++at;
            continue;
        }
        // Take as many following bytes as still fit the sequence.
        std::size_t taken = 1;
        while (taken < shape.length && at + taken < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[at + taken]);
            const ByteRange& allowed = taken == 1 ? shape.second : continuation;
            if (!allowed.contains(next))
                break;
            ++taken;
        }
        if (taken == shape.length)
            repaired.append(bytes.substr(at, taken));
        else
            repaired += replacement_character;
        at += taken;
    }
    return repaired;
}

} // namespace velmora
