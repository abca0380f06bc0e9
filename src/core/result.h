#pragma once

// A value or a human-readable error text. Operations that the program reports to a person return this;
// exceptions never cross a module boundary.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

struct Error {
    std::string text;
};

inline Error make_error(std::string text) {
    return Error{std::move(text)};
}

// `E` is Error (a text for a person) unless a caller needs to tell failures apart before wording them, as
// when the words depend on the user's language.
template <class T, class E = Error> class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    // Lets a move-only value leave an expiring Result; operator* on an rvalue picks the const
    // overload instead, so callers there write std::move(*result).
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Error's text, or the error itself for another E.
    const auto& error() const {
        if constexpr (std::is_same_v<E, Error>)
            return std::get<1>(m_data).text;
        else
            return std::get<1>(m_data);
    }

private:
    std::variant<T, E> m_data;
};

template <> class [[nodiscard]] Result<void, Error> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error.text)), m_failed(true) {}

    static Result success() { return {}; }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
    // Kept apart from the text, so a failure with an empty message still counts as one.
    bool m_failed = false;
};

using Status = Result<void>;

} // namespace velmora
