#pragma once
// Decimal digits read and written: a field of a fixed number of digits and
// the digits after a decimal point as nanoseconds (date and time texts), and
// an integer's digits. ASCII digits only, whatever the C library's locale says.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"

namespace orvik::decimal {

// The value of exactly `count` (at most 9) digits at text[pos]; nothing when
// the text ends before them or one of them is not a digit.
constexpr std::optional<std::uint32_t> fixed(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos > text.size() || text.size() - pos < count) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t k = pos; k < pos + count; ++k) {
        if (!ascii::isDigit(text[k])) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(text[k] - '0');
    }
    return value;
}

// The nanoseconds of the fraction whose digits (all of them digits) follow a
// decimal point: the first nine count, any after them are dropped, not
// rounded ("5" is 500'000'000, "0000000019" is 1).
constexpr std::int32_t nanosOfFraction(std::string_view digits) {
    std::int32_t nanos = 0;
    for (std::size_t k = 0; k < 9; ++k) nanos = nanos * 10 + (k < digits.size() ? digits[k] - '0' : 0);
    return nanos;
}

// The length of the run of digits at text[pos] (0 when none is there).
constexpr std::size_t digitRun(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && ascii::isDigit(text[end])) ++end;
    return end - pos;
}

// Writes the digits of `value`, with "-" before a negative one, at `out`
// (room for kMaxDigits); the position after them.
inline constexpr std::size_t kMaxDigits = 24;  // the 20 digits of 2^64 - 1, or "-" and 19
template <std::integral Integer>
char* write(char* out, Integer value) {
    return std::to_chars(out, out + kMaxDigits, value).ptr;
}

// Appends the same digits to `out`.
template <std::integral Integer>
void append(std::string& out, Integer value) {
    char buffer[kMaxDigits];
    out.append(buffer, write(buffer, value));
}

}  // namespace orvik::decimal
