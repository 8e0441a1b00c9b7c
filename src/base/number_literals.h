#pragma once
// The number literals a parameter text or a reply status may hold: integers
// with optional base prefix and digit-separating underscores, and reals in
// decimal or hexadecimal notation.
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvik {

enum class RealParse { Ok, Syntax, Overflow };

struct RealLiteral {
    RealParse status = RealParse::Syntax;
    double value = 0;
};

// Decimal ("1_000.5e-3") or hexadecimal with binary exponent ("0x1p-2"),
// "inf", "infinity" (signed) and "nan" in any case. Rounded to the nearest
// 64-bit value; too large fails, too small becomes zero.
RealLiteral parseReal(std::string_view text);

// An integer literal: optional sign; "0x", "0o", "0b" prefixes (any case) or
// a leading "0" for octal; otherwise decimal. Single underscores may separate
// digits, or a prefix from the first digit. The magnitude saturates at
// 2^64 - 1 with `overflow` set.
struct IntegerLiteral {
    bool negative = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;
};
std::optional<IntegerLiteral> parseIntegerLiteral(std::string_view text);

// The integer literal rules above within the signed 32-bit range.
std::optional<std::int32_t> parseInt32(std::string_view text);

}  // namespace orvik
