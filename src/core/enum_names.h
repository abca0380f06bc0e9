#pragma once

// Names of enumerators kept in tables indexed by the enumerator's value: the enumerations are declared in
// the order of their tables.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

template <class Enum> constexpr std::size_t index_of(Enum value) {
    return static_cast<std::size_t>(value);
}

template <class Enum, std::size_t N>
std::optional<Enum> find_by_name(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name)
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

} // namespace velmora
