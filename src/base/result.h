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
    Error prefixed(std::string_view prefix) const { return Error(std::string(prefix) + message); }
    friend bool operator==(const Error&, const Error&) = default;
};

// A std::expected that the compiler does not let anyone drop: a discarded
// failure is a lost error. Where a result really does not matter, say so with
// a cast to void and a comment why.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using Expected = std::expected<T, Error>;
    using Expected::Expected;
    Result() = default;
    Result(const Expected& other) : Expected(other) {}
    Result(Expected&& other) : Expected(std::move(other)) {}

    // Compares with another Result (equal values, or equal errors), a value or
    // a failure. Declared here so that a Result on the right is not taken for
    // a value by the standard's comparisons.
    template <class U>
    friend bool operator==(const Result& a, const U& b) {
        if constexpr (requires { typename U::Expected; }) {
            return static_cast<const Expected&>(a) == static_cast<const typename U::Expected&>(b);
        } else {
            return static_cast<const Expected&>(a) == b;
        }
    }
};

// Shorthand for returning a failure: `return fail("short header");`
inline std::unexpected<Error> fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace orvik

// Passing a failure up unchanged, in one line:
//
//   ORVIK_TRY(auto header, readHeader(bytes));  // `header` is the value
//   ORVIK_TRY_VOID(writeAll(fd, bytes));        // a Result<void>, or a value
//                                               // not wanted
//
// On failure the enclosing function returns that failure as it is; where a
// layer puts its prefix in front, write the test out instead. ORVIK_TRY
// declares a name in the enclosing block, so it stands as a statement of its
// own (not as the body of an unbraced if), one to a line.
#define ORVIK_TRY(declaration, expression)                                 \
    auto ORVIK_TRY_NAME(__LINE__) = (expression);                          \
    if (!ORVIK_TRY_NAME(__LINE__)) {                                       \
        return ::orvik::fail(std::move(ORVIK_TRY_NAME(__LINE__)).error()); \
    }                                                                      \
    declaration = *std::move(ORVIK_TRY_NAME(__LINE__))

#define ORVIK_TRY_VOID(expression)                                     \
    do {                                                               \
        if (auto orvik_try_result = (expression); !orvik_try_result) { \
            return ::orvik::fail(std::move(orvik_try_result).error()); \
        }                                                              \
    } while (false)

// The hidden name of ORVIK_TRY's result, one per line.
#define ORVIK_TRY_NAME(line) ORVIK_TRY_JOIN(orvik_try_result_, line)
#define ORVIK_TRY_JOIN(a, b) a##b
