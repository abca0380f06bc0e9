#pragma once

// Strict reading of one JSON object into a record, driven by a table of the record's fields. The object has
// already been parsed by parse_json_strict, so a duplicated key never reaches this reader. Keys may come in
// any order and unknown keys are skipped with their values. The first value that does not fit its field
// fails the whole record with "invalid value for `key`: reason"; after that, the first required key that
// was absent, in table order, fails it with "missing field `key`". Absent optional keys keep the value the
// record held before reading.

#include "core/json.h"
#include "core/result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora {

enum class Presence { required, optional };

template <class Record> struct RecordField {
    std::string_view key;
    Presence presence;
    // Stores the value in its member of the record, or fails with the reason, e.g.
    // "expected a boolean, found 1".
    Status (*read)(const Json& value, Record& record);
};

namespace record_reader_detail {

template <class T> Status store(Result<T> read, T& target) {
    if (!read)
        return Error{read.error()};
    target = std::move(*read);
    return Status::success();
}

template <class Pointer> struct MemberOf;
template <class Record, class Type> struct MemberOf<Type Record::*> { using RecordType = Record; };

} // namespace record_reader_detail

// The value types the program's files use, each with the reason texts of core/json.h.
inline Status read_value(const Json& value, bool& target) {
    return record_reader_detail::store(read_bool(value), target);
}
inline Status read_value(const Json& value, std::uint32_t& target) {
    return record_reader_detail::store(read_u32(value), target);
}
inline Status read_value(const Json& value, std::uint64_t& target) {
    return record_reader_detail::store(read_u64(value), target);
}
inline Status read_value(const Json& value, std::string& target) {
    return record_reader_detail::store(read_string(value), target);
}

// A table entry's reader for a plain member: `{"theme", Presence::required, read_member<&Settings::theme>}`.
template <auto member>
Status read_member(const Json& value,
                   typename record_reader_detail::MemberOf<decltype(member)>::RecordType& record) {
    return read_value(value, record.*member);
}

// Reads an enumeration from its JSON name, `name(choice)` for one of `choices`. The reason lists the
// accepted names: expected one of "countdown", "specific_time", "idle", found "soon".
template <class Enum, std::size_t count>
Status read_enum(const Json& value, const std::array<Enum, count>& choices, std::string_view (*name)(Enum),
                 Enum& target) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        for (Enum choice : choices) {
            if (name(choice) == text) {
                target = choice;
                return Status::success();
            }
        }
    }
    std::string reason = "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            reason += ", ";
        reason += '"';
        reason += name(choices[i]);
        reason += '"';
    }
    return make_error(reason + ", found " + describe_json(value));
}

// Reads `object` into `record` through `fields`. On failure the record may hold some of the new values, so
// callers read into a scratch record and keep it only on success.
template <class Record>
Status read_record(const Json& object, std::span<const RecordField<std::type_identity_t<Record>>> fields,
                   Record& record) {
    if (!object.is_object())
        return make_error("expected an object, found " + describe_json(object));
    std::vector<bool> present(fields.size(), false);
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        const std::string& key = entry.key();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key)
                continue;
            if (Status read = fields[i].read(entry.value(), record); !read)
                return make_error("invalid value for `" + key + "`: " + read.error());
            present[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].presence == Presence::required && !present[i])
            return make_error("missing field `" + std::string(fields[i].key) + "`");
    }
    return Status::success();
}

} // namespace velmora
