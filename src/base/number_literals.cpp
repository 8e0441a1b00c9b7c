#include "base/number_literals.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/ascii.h"

namespace orvik {
namespace {

using ascii::toLower;

using ascii::digitValue;

bool isDigit(char c, int base) {
    const int value = digitValue(c);
    return value >= 0 && value < base;
}

// Reads a run of digits of `base` starting at `pos`, where a single '_' may
// stand between two digits (or, with `afterPrefix`, before the first one).
// Appends the digits to `digits`; returns false when an underscore breaks
// the rule. `pos` ends after the run.
bool readDigits(std::string_view text, std::size_t& pos, int base, bool afterPrefix, std::string& digits,
                std::size_t& count) {
    bool previousIsDigit = afterPrefix;
    count = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (isDigit(c, base)) {
            digits += c;
            ++count;
            previousIsDigit = true;
        } else if (c == '_') {
            // An underscore needs a digit right after it as well: "1__0", "1_" and "1_.5" fail
            // here.
            if (!previousIsDigit || pos + 1 >= text.size() || !isDigit(text[pos + 1], base)) return false;
            previousIsDigit = false;
        } else {
            break;
        }
        ++pos;
    }
    return true;
}

// Exponent digits, saturated far beyond any representable magnitude.
bool readExponent(std::string_view text, std::size_t& pos, std::int64_t& exponent, std::string& digits) {
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::string raw;
    std::size_t count = 0;
    if (!readDigits(text, pos, 10, false, raw, count) || count == 0) return false;
    std::int64_t value = 0;
    for (char c : raw) {
        value = value * 10 + (c - '0');
        // Clamping at each step keeps value * 10 within 64 bits, however many digits follow.
        if (value > 1'000'000'000'000) value = 1'000'000'000'000;
    }
    exponent = negative ? -value : value;
    // Rebuilt from the clamped value, so an exponent of any length reaches std::from_chars as at
    // most 13 digits and a sign.
    digits = std::to_string(exponent);
    return true;
}

// Position of the first non-zero digit relative to the point, in digits:
// 0 for "1.5", 2 for "123", -1 for "0.05". `intDigits` digits precede the point.
std::int64_t leadingOrder(std::string_view mantissa, std::size_t intDigits) {
    std::size_t index = 0;
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') break;
        ++index;
    }
    // Leading zeros on both sides of the point are counted, the point itself is not. "0.05" has
    // one integer digit and two such zeros: 1 - 1 - 2 = -2, the power of ten of its 5.
    return static_cast<std::int64_t>(intDigits) - 1 - static_cast<std::int64_t>(index);
}

}  // namespace

std::optional<IntegerLiteral> parseIntegerLiteral(std::string_view text) {
    IntegerLiteral result;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        result.negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size()) return std::nullopt;
    int base = 10;
    bool prefixed = false;
    if (text[pos] == '0') {
        // A mark counts as a prefix only with something after it. "0x" alone is scanned as octal,
        // stops at the 'x' and fails, while "0x1F" continues in base 16.
        const char mark = pos + 2 < text.size() ? toLower(text[pos + 1]) : '\0';
        if (mark == 'x' || mark == 'o' || mark == 'b') {
            base = mark == 'x' ? 16 : mark == 'o' ? 8 : 2;
            prefixed = true;
            pos += 2;
        } else {
            base = 8;  // the leading zero is itself an octal digit
        }
    }
    std::string digits;
    std::size_t count = 0;
    // Digits too large for the base end the run early, so "08" stops at the 8 and fails the end
    // test.
    if (!readDigits(text, pos, base, prefixed, digits, count) || count == 0 || pos != text.size()) {
        return std::nullopt;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : digits) {
        const auto d = static_cast<std::uint64_t>(digitValue(c));
        // Tested before multiplying, so nothing wraps. For 18446744073709551616 the last step
        // compares 1844674407370955161 with (2^64 - 1 - 6) / 10 = 1844674407370955160 and
        // overflows; a final 5 would still fit.
        if (result.magnitude > (kMax - d) / static_cast<std::uint64_t>(base)) {
            result.overflow = true;
            result.magnitude = kMax;
            break;
        }
        result.magnitude = result.magnitude * static_cast<std::uint64_t>(base) + d;
    }
    return result;
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    const auto literal = parseIntegerLiteral(text);
    if (!literal || literal->overflow) return std::nullopt;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    if (literal->negative) {
        // The negative range reaches one further, so 2^31 itself is allowed; negating in 64 bits
        // keeps that step from overflowing.
        if (literal->magnitude > kLimit) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(literal->magnitude));
    }
    if (literal->magnitude >= kLimit) return std::nullopt;
    return static_cast<std::int32_t>(literal->magnitude);
}

RealLiteral parseReal(std::string_view text) {
    // Starts as Syntax, so an early return that sets no other status reports a malformed literal.
    RealLiteral result;
    std::size_t pos = 0;
    bool negative = false;
    const bool signed_ = !text.empty() && (text[0] == '+' || text[0] == '-');
    if (signed_) {
        negative = text[0] == '-';
        ++pos;
    }
    const std::string_view rest = text.substr(pos);
    if (ascii::equalsIgnoringCase(rest, "inf") || ascii::equalsIgnoringCase(rest, "infinity")) {
        result.status = RealParse::Ok;
        result.value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return result;
    }
    // A signed "nan" falls through, finds no digit and ends as Syntax.
    if (!signed_ && ascii::equalsIgnoringCase(rest, "nan")) {
        result.status = RealParse::Ok;
        result.value = std::numeric_limits<double>::quiet_NaN();
        return result;
    }

    // A hexadecimal literal needs something after its prefix.
    const bool hex = rest.size() > 2 && rest[0] == '0' && toLower(rest[1]) == 'x';
    const int base = hex ? 16 : 10;
    if (hex) pos += 2;

    std::string mantissa;
    std::size_t intDigits = 0;
    std::size_t fracDigits = 0;
    if (!readDigits(text, pos, base, hex, mantissa, intDigits)) return result;
    if (pos < text.size() && text[pos] == '.') {
        mantissa += '.';
        ++pos;
        if (!readDigits(text, pos, base, false, mantissa, fracDigits)) return result;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (intDigits + fracDigits == 0) return result;

    std::int64_t exponent = 0;
    std::string exponentDigits;
    const char exponentMark = hex ? 'p' : 'e';
    if (pos < text.size() && toLower(text[pos]) == exponentMark) {
        ++pos;
        if (!readExponent(text, pos, exponent, exponentDigits)) return result;
    } else if (hex) {
        return result;  // the binary exponent is mandatory
    }
    if (pos != text.size()) return result;

    std::string clean = mantissa;
    if (!exponentDigits.empty()) {
        clean += hex ? 'p' : 'e';
        clean += exponentDigits;
    }
    double value = 0;
    // std::from_chars takes neither a "0x" prefix nor a leading '+', which is why both were
    // skipped and the sign is kept apart.
    const auto [end, error] = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                                              hex ? std::chars_format::hex : std::chars_format::general);
    if (end != clean.data() + clean.size() && error == std::errc{}) return result;
    if (error == std::errc::result_out_of_range || std::isinf(value)) {
        // Out of range on the large side fails; on the small side it is zero.
        const std::int64_t digitOrder = leadingOrder(mantissa, intDigits);
        // A hexadecimal digit spans four binary places. Only the sign of the order matters:
        // "1e400" gives 0 + 400 and overflows, "0x1p-2000" gives 0 * 4 - 2000 and becomes zero.
        const std::int64_t order = hex ? digitOrder * 4 + exponent : digitOrder + exponent;
        if (order >= 0) {
            result.status = RealParse::Overflow;
            return result;
        }
        value = 0;
    } else if (error != std::errc{}) {
        return result;
    }
    result.status = RealParse::Ok;
    // The sign is applied last, so a negative value too small to hold becomes negative zero.
    result.value = negative ? -value : value;
    return result;
}

}  // namespace orvik
