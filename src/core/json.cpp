#include "core/json.h"

#include "core/utf8.h"

#include <limits>
#include <set>
#include <vector>

namespace velmora {

namespace {

struct DuplicateKey {
    std::string key;
};

struct TooDeep {};

} // namespace

Result<Json> parse_json_strict(std::string_view text) {
    // The parser takes a NUL byte for the end of the input and would silently drop everything after it. A
    // raw NUL is never valid JSON (inside a string it must be escaped), so such a text is refused here.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return make_error("unexpected NUL byte at offset " + std::to_string(nul));
    // The parser also skips a leading UTF-8 byte-order mark; only JSON whitespace may surround the value.
    if (text.starts_with("\xEF\xBB\xBF"))
        return make_error("unexpected byte-order mark at offset 0");

    // One set of seen keys per open object; the parser reports keys in document order.
    std::vector<std::set<std::string>> open_objects;
    auto callback = [&open_objects](int depth, Json::parse_event_t event, Json& parsed) {
        // Refused as soon as it opens: a value nested deeper than any of ours could exhaust the stack of
        // whatever walks it afterwards (copies, comparisons, the destructor).
        if (depth >= static_cast<int>(k_max_json_depth) &&
            (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
            throw TooDeep{};
        switch (event) {
        case Json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            if (!open_objects.empty())
                open_objects.pop_back();
            break;
        case Json::parse_event_t::key: {
            auto key = parsed.get<std::string>();
            if (!open_objects.empty() && !open_objects.back().insert(key).second)
                throw DuplicateKey{std::move(key)};
            break;
        }
        default:
            break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                           /*ignore_comments=*/false);
    } catch (const TooDeep&) {
        return make_error("nested deeper than " + std::to_string(k_max_json_depth) + " levels");
    } catch (const DuplicateKey& duplicate) {
        return make_error("duplicate field `" + duplicate.key + "`");
    } catch (const Json::exception& error) {
        std::string what = error.what();
        // nlohmann prefixes its messages with "[json.exception.parse_error.101] "; keep the readable part.
        if (auto pos = what.find("] "); pos != std::string::npos)
            what.erase(0, pos + 2);
        // The message quotes the bytes last read, which may be anything the file held.
        return make_error(repair_utf8(what));
    }
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty_json(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string describe_json(const Json& value) {
    if (value.is_object())
        return "an object";
    if (value.is_array())
        return "an array";
    return to_compact_json(value);
}

namespace {

Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max) {
    std::string expected = "expected a whole number from 0 to " + std::to_string(max);
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= max)
            return number;
    } else if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number >= 0 && static_cast<std::uint64_t>(number) <= max)
            return static_cast<std::uint64_t>(number);
    }
    return make_error(expected + ", found " + describe_json(value));
}

} // namespace

Result<std::uint64_t> read_u64(const Json& value) {
    return read_unsigned(value, std::numeric_limits<std::uint64_t>::max());
}

Result<std::uint32_t> read_u32(const Json& value) {
    auto number = read_unsigned(value, std::numeric_limits<std::uint32_t>::max());
    if (!number)
        return Error{number.error()};
    return static_cast<std::uint32_t>(*number);
}

Result<bool> read_bool(const Json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    return make_error("expected a boolean, found " + describe_json(value));
}

Result<std::string> read_string(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    return make_error("expected a string, found " + describe_json(value));
}

} // namespace velmora
