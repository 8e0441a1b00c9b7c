#pragma once
// Conversions to a signed 32-bit integer, as integer parameters and reply
// statuses make them. Every input has a defined result.
#include <cmath>
#include <cstdint>
#include <limits>

namespace orvik {

// The low 32 bits, read as two's complement.
constexpr std::int32_t wrapToInt32(std::uint64_t bits) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Toward zero; beyond the range the nearer bound, NaN 0.
inline std::int32_t truncateToInt32(double real) {
    if (std::isnan(real)) return 0;
    if (real >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (real <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(real);
}

}  // namespace orvik
