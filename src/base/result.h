#pragma once
// Failures travel as values: every fallible operation returns Result<T>.
#include <expected>
#include <string>
#include <utility>

namespace orvik {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}

    // Puts a layer's prefix in front, as in "invalid coercion: " + inner.
    Error prefixed(std::string_view prefix) const {
        return Error(std::string(prefix) + message);
    }
    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("short header");`
inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

}  // namespace orvik
