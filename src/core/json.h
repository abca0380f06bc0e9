#pragma once

// JSON as the program reads and writes it: insertion-ordered objects (records are written in their declared
// key order), a strict reader, and the two writers (compact for the command channel, pretty for files).

#include "core/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects parse_json_strict accepts; the program's own records nest a few
// levels at most.
inline constexpr std::size_t k_max_json_depth = 64;

// Parses exactly one JSON value, optionally surrounded by JSON whitespace. Rejects trailing content, text
// that is not UTF-8, any object that holds the same key twice ("duplicate field `key`") and values nested
// deeper than k_max_json_depth ("nested deeper than 64 levels").
Result<Json> parse_json_strict(std::string_view text);

// Compact form: no spaces or line breaks ({"a":1,"b":null}).
std::string to_compact_json(const Json& value);

// Pretty form of the program's files: two-space indent, "key": value, no line break after the last
// character; an empty array is "[]". Invalid UTF-8 in strings is replaced by U+FFFD, never thrown.
std::string to_pretty_json(const Json& value);

// Readers of single values, shared by the command channel and the file readers. Each fails with a reason
// text such as "expected a whole number from 0 to 4294967295, found 90.5".
Result<std::uint64_t> read_u64(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::string> read_string(const Json& value);

// Short description of a value for reason texts: the value itself for scalars, "an object"/"an array".
std::string describe_json(const Json& value);

} // namespace velmora
